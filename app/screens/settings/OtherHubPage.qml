import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The hubs whose own rows are still to come: each holds the ways to the
// screens it gathers that exist so far, opened by page name inside the
// settings panel (a named placeholder until the page is built).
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

    ListPanel {
        width: parent.width

        DeliveryHealthCard {
            visible: page.hub === "notifications"
            width: parent.width
        }
        Repeater {
            model: page.hubRows[page.hub] || []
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
        PanelRow {
            objectName: "about.version"
            visible: page.hub === "about"
            leading: Component { VelkaniLogo { size: 42 } }
            title: "Velkani \u00b7 1.0.0"
        }
    }
}
