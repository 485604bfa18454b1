import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The hubs whose own rows are still to come: each holds the ways to the
// screens it gathers that exist so far, opened by page name inside the
// settings panel (a named placeholder until the page is built), and the
// cards built so far: notifications.
SettingsPageFrame {
    id: page

    property string hub

    readonly property var hubTitles: ({
        "notifications": "Notifications", "about": "About Velkani"
    })
    // Per hub: rows of [row name, page name, icon, title, subtitle, the page's properties].
    readonly property var hubRows: ({
        "notifications": [],
        "about": [],
    })

    objectName: "settings-hub." + hub
    title: hubTitles[hub] || ""

    readonly property var rows: hubRows[hub] || []

    Component {
        id: hubRow
        PanelRow {
            required property var modelData
            objectName: "settings-row." + modelData[0]
            icon: modelData[2]
            title: modelData[3]
            subtitle: modelData[4]
            tappable: true
            onTapped: page.openNamed(modelData[1], modelData[5])
        }
    }

    ListPanel {
        width: parent.width

        DeliveryHealthCard {
            visible: page.hub === "notifications"
            width: parent.width
        }
        Loader {
            active: page.hub === "notifications"
            width: parent.width
            sourceComponent: NotificationsCard {}
        }
        Repeater {
            model: page.rows
            delegate: hubRow
        }
        PanelRow {
            objectName: "about.version"
            visible: page.hub === "about"
            leading: Component { VelkaniLogo { size: 42 } }
            title: "Velkani \u00b7 1.0.0"
        }
    }
}
