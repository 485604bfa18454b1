import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The Account hub: the picture, :Handle and status, the recovery means,
// the linked devices and the ways out of the account.
SettingsPageFrame {
    id: page

    objectName: "settings-hub.account"
    title: "Account"

    AccountHubController { id: hub }

    ListPanel {
        width: parent.width

        ConnectionCard { width: parent.width }
        PanelRow {
            objectName: "account.picture"
            icon: "person"
            title: "Profile picture"
            subtitle: hub.pictureSubtitle
            tappable: true
            onTapped: page.editPicture()
        }
        PanelSection {
            width: parent.width
            padding: 12
            Row {
                spacing: 16
                IconOrb { icon: "badge" }
                Column {
                    spacing: 4
                    L.Text {
                        english: "Your :Handle"
                        font.pixelSize: 16
                        font.bold: true
                        color: Theme.tokens.ink
                    }
                    InlineHandleEditor {
                        objectName: "account.handle"
                        width: page.width - 120
                        handle: hub.handle
                        placeholder: "Set a display name others see"
                        Component.onCompleted: SelfHandle.bind(edit)
                    }
                }
            }
        }
        PanelRow {
            objectName: "account.status"
            icon: "edit"
            title: "Aham"
            subtitle: hub.statusSubtitle
            tappable: true
            onTapped: page.editStatus()
        }
        PanelRow {
            objectName: "settings.recovery-phrase"
            icon: "badge"
            title: L.Lang.keyed("recovery_phrase_item", L.Lang.revision)
            subtitle: L.Lang.keyed("recovery_phrase_sub", L.Lang.revision)
            dot: hub.phrasePending
            tappable: true
            onTapped: page.openFile("security/RecoveryPhraseScreen.qml")
        }
        PanelRow {
            objectName: "account.recovery-code"
            icon: "qr"
            title: "Recovery code"
            subtitle: "A printable QR holding your recovery words, locked by a seven-word code key"
            tappable: true
            onTapped: page.openNamed("RecoveryQrScreen")
        }
        PanelRow {
            objectName: "settings.lost-device-code"
            icon: "phonelink_erase"
            title: "Lost-device code"
            subtitle: "If a phone or computer is lost: it tries to back up, then erases itself, even locked"
            tappable: true
            onTapped: page.openFile("security/LostDeviceCodeScreen.qml")
        }
        PanelRow {
            objectName: "settings.linked-devices"
            icon: "devices"
            title: L.Lang.keyed("linked_devices", L.Lang.revision)
            subtitle: hub.devicesSubtitle
            tappable: true
            onTapped: {
                hub.refreshDevices()
                page.openFile("security/DevicesScreen.qml")
            }
        }
        PanelRow {
            objectName: "account.log-out"
            icon: "lock"
            title: "Log out"
            subtitle: hub.logOutSubtitle
            tappable: true
            onTapped: hub.logOut(page)
        }
        PanelRow {
            objectName: "account.delete-identity"
            icon: "delete"
            accent: Theme.tokens.danger
            title: L.Lang.keyed("delete_identity", L.Lang.revision)
            subtitle: L.Lang.keyed("delete_identity_sub", L.Lang.revision)
            tappable: true
            onTapped: hub.deleteIdentity(page)
        }
        PanelRow {
            objectName: "account.delete-everywhere"
            icon: "delete_forever"
            accent: Theme.tokens.danger
            title: L.Lang.keyed("delete_account_everywhere", L.Lang.revision)
            subtitle: L.Lang.keyed("delete_account_everywhere_sub", L.Lang.revision)
            tappable: true
            onTapped: hub.deleteEverywhere(page)
        }
    }
}
