import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens

// The settings' ways to the linked devices, the lost-device code, the
// recovery code, trusted contacts, the pieces held for others and the
// quiet switch.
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
    Repeater {
        model: [
            { name: "recovery-code", icon: "qr", title: "Recovery code", subtitle: "Your twelve words in a code to print", file: "RecoveryQrScreen" },
            { name: "trusted-contacts", icon: "group", title: "Trusted contacts", subtitle: "Your recovery key in pieces with people you trust", file: "TrustedContactsScreen" },
            { name: "held-pieces", icon: "lock", title: "Recovery pieces I hold", subtitle: "Pieces other people trusted you with", file: "HeldSharesScreen" },
            { name: "quiet-switch", icon: "visibility_off", title: "Quiet switch", subtitle: "A tap pattern that opens a second Velkani", file: "DuressScreen" }
        ]
        delegate: PanelRow {
            required property var modelData
            objectName: "settings." + modelData.name
            width: rows.width
            icon: modelData.icon
            title: modelData.title
            subtitle: modelData.subtitle
            tappable: true
            onTapped: if (rows.navigator) rows.navigator.push("qrc:/qt/qml/Velkani/Screens/security/" + modelData.file + ".qml")
        }
    }
}
