import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The settings hub list: the profile header, the recovery-words card while
// the words are pending, one panel of doors and the footer. A door opens
// its hub in a settings panel with a navigator of its own, so whatever the
// hub opens stays in the panel and closing it comes back here.
SettingsPageFrame {
    id: screen

    objectName: "settings-screen"
    title: L.Lang.keyed("nav_settings", L.Lang.revision)

    actions: SettingsHeaderActions { list: hubList }

    SettingsHubList { id: hubList }

    SettingsHero {
        width: parent.width
        list: hubList
        onPictureTapped: screen.editPicture()
        onStatusTapped: screen.editStatus()
    }
    Item { width: 1; height: 20 }
    SettingsPhraseCard {
        visible: hubList.phrasePending
        width: parent.width
    }
    Item { width: 1; height: 20; visible: hubList.phrasePending }
    ListPanel {
        objectName: "settings-doors"
        width: parent.width
        Repeater {
            model: hubList.doors
            PanelRow {
                required property var modelData
                objectName: "settings-door." + modelData.hub
                title: modelData.title
                subtitle: modelData.subtitle
                icon: modelData.icon
                dot: modelData.dot
                accent: modelData.accent === "violet" ? Theme.tokens.violet : "transparent"
                leading: modelData.hub === "about" ? aboutLogo : null
                tappable: true
                onTapped: Sheets.openSettingsPage(screen, screen.hubPages[modelData.hub])
            }
        }
    }
    Item { width: 1; height: 28 }
    L.Text {
        objectName: "settings-footer"
        width: parent.width
        horizontalAlignment: Text.AlignHCenter
        english: "Velkani \u00b7 1.0.0"
        untranslated: true
        color: Theme.tokens.muted
        font.pixelSize: 12
    }
    Item { width: 1; height: 16 }

    Component {
        id: aboutLogo
        VelkaniLogo { objectName: "about-logo"; size: 42 }
    }

    readonly property var hubPages: ({
        "account": accountHub, "security": securityHub, "privacy": privacyHub, "notifications": notificationsHub,
        "experience": experienceHub, "backup": backupHub, "about": aboutHub
    })
    Component { id: accountHub; AccountHubPage {} }
    Component { id: privacyHub; PrivacyHubPage {} }
    Component { id: securityHub; SecurityHubPage {} }
    Component { id: notificationsHub; NotificationsHubPage {} }
    Component { id: experienceHub; ExperienceHubPage {} }
    Component { id: backupHub; BackupHubPage {} }
    Component { id: aboutHub; AboutHubPage {} }
}
