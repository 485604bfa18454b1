import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The hubs whose own rows are still to come: each holds the ways to the
// screens it gathers that exist so far, opened by page name inside the
// settings panel (a named placeholder until the page is built), and the
// cards built so far: the app lock in Security.
SettingsPageFrame {
    id: page

    property string hub

    readonly property var hubTitles: ({
        "security": "Security", "notifications": "Notifications", "experience": "Experience",
        "backup": "Back-Up & Storage", "about": "About Velkani"
    })
    // Per hub: rows of [row name, page name, icon, title, subtitle, the page's properties].
    readonly property var hubRows: ({
        "security": [
            ["DuressScreen", "DuressScreen", "visibility_off", "Quiet switch", "A tap pattern that opens a second Velkani"],
            ["TrustedContactsScreen", "TrustedContactsScreen", "group", "Trusted contacts", "Your recovery key in pieces with people you trust"],
            ["HeldSharesScreen", "HeldSharesScreen", "lock", "Recovery pieces I hold", "Pieces other people trusted you with"],
        ],
        "experience": [
            ["LanguagePicker", "LanguagePicker", "tune", "Language", "The language of the app"],
        ],
        "backup": [
            ["BackupScreen", "BackupScreen", "backup", "Back-up & Restore", "Where your sealed backups go, and bringing one back"],
            ["send-history", "TransferScreen", "phonelink", "Send my chats to my new phone",
                "Move everything \u2014 chats and media \u2014 straight to a phone linked to this identity", { sending: true }],
            ["get-history", "TransferScreen", "install_mobile", "Get my chats from my old phone",
                "Ask your old phone to send everything here, phone to phone", { sending: false }],
            ["DeviceSyncScreen", "DeviceSyncScreen", "sync", "Sync my devices",
                "Give each of your devices the chats and media the other is missing"],
        ],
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
            icon: modelData[2]
            title: modelData[3]
            subtitle: modelData[4]
            tappable: true
            onTapped: page.openNamed(modelData[1], modelData[5])
        }
    }

    ListPanel {
        width: parent.width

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
    }
}
