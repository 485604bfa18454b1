import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The hubs whose own rows are still to come: each holds the ways to the
// screens it gathers that exist so far, opened by page name inside the
// settings panel (a named placeholder until the page is built), and the
// cards built so far: notifications, and the app lock in Security.
SettingsPageFrame {
    id: page

    property string hub

    readonly property var hubTitles: ({
        "security": "Security", "notifications": "Notifications", "experience": "Experience",
        "backup": "Back-Up & Storage", "about": "About Velkani"
    })
    // Per hub: rows of [page name, icon, title, subtitle].
    readonly property var hubRows: ({
        "security": [
            ["DuressScreen", "visibility_off", "Quiet switch", "A tap pattern that opens a second Velkani"],
            ["TrustedContactsScreen", "group", "Trusted contacts", "Your recovery key in pieces with people you trust"],
            ["HeldSharesScreen", "lock", "Recovery pieces I hold", "Pieces other people trusted you with"],
        ],
        "notifications": [],
        "experience": [
            ["LanguagePicker", "tune", "Language", "The language of the app"],
        ],
        "backup": [
            ["BackupScreen", "backup", "Back-up & Restore", "Where your sealed backups go, and bringing one back"],
        ],
        "about": [],
    })

    objectName: "settings-hub." + hub
    title: hubTitles[hub] || ""

    readonly property var rows: hubRows[hub] || []
    // The Security hub's app lock card stands after the quiet switch.
    readonly property int cardAt: hub === "security" ? 1 : rows.length

    Component {
        id: hubRow
        PanelRow {
            required property var modelData
            objectName: "settings-row." + modelData[0]
            icon: modelData[1]
            title: modelData[2]
            subtitle: modelData[3]
            tappable: true
            onTapped: page.openNamed(modelData[0])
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
            model: page.rows.slice(0, page.cardAt)
            delegate: hubRow
        }
        Loader {
            active: page.hub === "security"
            width: parent.width
            sourceComponent: AppLockCard {}
        }
        Repeater {
            model: page.rows.slice(page.cardAt)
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
