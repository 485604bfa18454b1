import QtQuick
import QtQuick.Dialogs
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The Back-Up & Storage hub: backups and restore with the state of the
// backups in one line, moving the chats phone to phone, syncing the
// devices, and the contacts file out and in.
SettingsPageFrame {
    id: page

    objectName: "settings-hub.backup"
    title: "Back-Up & Storage"

    BackupHubController { id: hub }
    ContactsFileFlows {
        id: contactsFile
        objectName: "backup.contacts-flows"
        onFolderWanted: contactsFolder.open()
    }

    FolderDialog {
        id: contactsFolder
        objectName: "backup.contacts-folder"
        // The page joins its window only when the settings panel shows it.
        parentWindow: page.Window.window
        title: L.Lang.translate("Where should Velkani save your contacts file?", L.Lang.revision)
        onAccepted: contactsFile.saveInto(page, selectedFolder)
        onRejected: contactsFile.saveInto(page, "")
    }
    FileDialog {
        id: contactsPick
        objectName: "backup.contacts-file"
        parentWindow: page.Window.window
        fileMode: FileDialog.OpenFile
        onAccepted: contactsFile.importFrom(page, selectedFile)
    }

    ListPanel {
        width: parent.width

        PanelRow {
            objectName: "settings-row.BackupScreen"
            icon: "backup"
            title: "Back-up & Restore"
            subtitle: hub.backupSummary
            dot: hub.backupDot
            tappable: true
            onTapped: page.openNamed("BackupScreen")
        }
        PanelRow {
            objectName: "settings-row.send-history"
            icon: "phonelink"
            title: "Send my chats to my new phone"
            subtitle: "Move everything \u2014 chats and media \u2014 straight to a phone linked to this identity"
            tappable: true
            onTapped: page.openNamed("TransferScreen", { sending: true })
        }
        PanelRow {
            objectName: "settings-row.get-history"
            icon: "install_mobile"
            title: "Get my chats from my old phone"
            subtitle: "Ask your old phone to send everything here, phone to phone"
            tappable: true
            onTapped: page.openNamed("TransferScreen", { sending: false })
        }
        PanelRow {
            objectName: "settings-row.DeviceSyncScreen"
            icon: "sync"
            title: "Sync my devices"
            subtitle: "Give each of your devices the chats and media the other is missing"
            tappable: true
            onTapped: page.openNamed("DeviceSyncScreen")
        }
        PanelRow {
            objectName: "backup.export-contacts"
            icon: "share"
            title: "Export contacts"
            subtitle: "Save a small file of your :Handles \u2014 names and Account IDs only, no messages \u2014 to keep or bring to another account"
            tappable: true
            onTapped: contactsFile.exportContacts(page)
        }
        PanelRow {
            objectName: "backup.import-contacts"
            icon: "person_add"
            title: "Import contacts"
            subtitle: "Add the :Handles from a Velkani contacts file; ones you already have are skipped"
            tappable: true
            onTapped: contactsPick.open()
        }
        PanelRow {
            objectName: "backup.storage"
            icon: "folder"
            title: "Storage on this device"
            subtitle: "What the encrypted store and media weigh \u2014 and reclaim space"
            tappable: true
            onTapped: page.showStorageSheet()
        }
    }
}
