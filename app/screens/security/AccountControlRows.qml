import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens

// The settings' ways to the linked devices and the lost-device code.
Column {
    id: rows

    // The navigator the pages open on.
    property Item navigator

    spacing: 8

    PanelRow {
        objectName: "settings.linked-devices"
        width: rows.width
        icon: "devices"
        title: "Linked devices"
        subtitle: "Every device on your account, and recent changes"
        tappable: true
        // The page fetches nothing by itself: opening it refreshes the list.
        onTapped: {
            if (!rows.navigator)
                return
            const page = rows.navigator.push("qrc:/qt/qml/Velkani/Screens/security/DevicesScreen.qml")
            if (page)
                page.refresh()
        }
    }
    PanelRow {
        objectName: "settings.lost-device-code"
        width: rows.width
        icon: "phonelink_erase"
        title: "Lost-device code"
        subtitle: "For a device that is lost or stolen"
        tappable: true
        onTapped: if (rows.navigator) rows.navigator.push("qrc:/qt/qml/Velkani/Screens/security/LostDeviceCodeScreen.qml")
    }
}
