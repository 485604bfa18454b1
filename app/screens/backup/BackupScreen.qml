import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// Back-up & Restore: when the last backup was made and the next is due,
// "Back up now", the plan, where backups go, and the ways to restore, save
// or send a backup or move the chats to a new phone.
Rectangle {
    id: page

    readonly property alias controller: controller

    objectName: "backup-screen-page"
    color: Theme.tokens.page

    BackupScreenController {
        id: controller
        onFolderWanted: folderDialog.open()
    }

    FolderDialog {
        id: folderDialog
        objectName: "backup-save-folder"
        title: L.Lang.translate("Where should Velkani save the backup file?", L.Lang.revision)
        onAccepted: controller.saveInto(page, selectedFolder)
        onRejected: controller.saveInto(page, "")
    }

    Component {
        id: timeSheet
        BackupTimeSheet { hour: controller.hour; minute: controller.minute }
    }

    function pickTime() {
        const route = Sheets.showSheet(page, timeSheet, L.Lang.translate("Back up at", L.Lang.revision))
        if (route)
            route.finished.connect(time => {
                if (time && time.hour !== undefined)
                    controller.setTime(time.hour, time.minute)
            })
    }

    function push(name, properties) {
        if (page.StackView.view)
            page.StackView.view.push(Qt.resolvedUrl(name + ".qml"), properties || {})
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VelkaniAppBar {
            Layout.fillWidth: true
            navigator: page.StackView.view
            title: Component {
                L.Text {
                    english: "Back-up & Restore"
                    color: Theme.tokens.ink
                    font.pixelSize: 18
                    font.weight: Font.ExtraBold
                }
            }
        }

        Flickable {
            objectName: "backup-screen"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: body.implicitHeight
            clip: true

            Column {
                id: body
                x: 20
                width: parent.width - 40
                topPadding: 8
                bottomPadding: 24

                Rectangle {
                    objectName: "backup-status"
                    width: parent.width
                    height: statusColumn.implicitHeight + 32
                    radius: 16
                    color: Theme.tokens.surface
                    border.width: 1
                    border.color: Theme.tokens.divider

                    Column {
                        id: statusColumn
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 12

                        Row {
                            width: parent.width
                            spacing: 14
                            IconOrb { icon: "check_circle" }
                            Column {
                                width: parent.width - 56
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                L.Text {
                                    objectName: "backup-last"
                                    width: parent.width
                                    english: controller.lastLine
                                    untranslated: true
                                    font.pixelSize: 15
                                    font.bold: true
                                    color: Theme.tokens.ink
                                    wrapMode: Text.Wrap
                                }
                                L.Text {
                                    objectName: "backup-next"
                                    width: parent.width
                                    english: controller.nextLine
                                    untranslated: true
                                    font.pixelSize: 13
                                    color: Theme.tokens.muted
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                        ProgressBar {
                            objectName: "backup-progress"
                            visible: controller.running
                            width: parent.width
                            indeterminate: controller.progress < 0
                            value: Math.max(0, controller.progress)
                        }
                        L.Text {
                            visible: controller.running
                            width: parent.width
                            english: controller.note
                            untranslated: true
                            font.pixelSize: 12
                            color: Theme.tokens.muted
                        }
                        VelkaniButton {
                            objectName: "backup-now"
                            width: parent.width
                            label: controller.running ? "Backing up…" : "Back up now"
                            busy: controller.running
                            enabled: !controller.running
                            onClicked: controller.backupNow(page)
                        }
                        L.Text {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            english: L.Lang.translate("Chats and media, sealed on this ", L.Lang.revision)
                                + L.Lang.translate("device", L.Lang.revision)
                                + L.Lang.translate(" with your 12 words before they leave it. Only your 12 words can open a backup, wherever it is kept.", L.Lang.revision)
                            untranslated: true
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: Theme.tokens.muted
                        }
                    }
                }

                BackupLabel { english: "SCHEDULE" }
                ListPanel {
                    width: parent.width

                    SettingsRadioGroup {
                        objectName: "backup-frequency"
                        width: parent.width
                        icon: "schedule"
                        title: "Back up automatically"
                        note: controller.frequencyNote
                        choices: [{ value: false, label: "Off" }, { value: true, label: "Weekly" }]
                        value: controller.weekly
                        onChanged: value => controller.setWeekly(value)
                    }
                    PanelRow {
                        objectName: "backup-time"
                        visible: controller.weekly
                        icon: "schedule"
                        title: controller.timeLabel
                        subtitle: "While Velkani is open on this computer; one it missed runs when Velkani next opens."
                        tappable: true
                        onTapped: page.pickTime()
                    }
                    SettingsRadioGroup {
                        objectName: "backup-weekday"
                        visible: controller.weekly
                        width: parent.width
                        icon: "schedule"
                        title: "On"
                        choices: [{ value: 1, label: "Monday" }, { value: 2, label: "Tuesday" },
                            { value: 3, label: "Wednesday" }, { value: 4, label: "Thursday" },
                            { value: 5, label: "Friday" }, { value: 6, label: "Saturday" }, { value: 7, label: "Sunday" }]
                        value: controller.weekday
                        onChanged: value => controller.setWeekday(value)
                    }
                    SettingsRadioGroup {
                        objectName: "backup-media"
                        visible: controller.weekly
                        width: parent.width
                        icon: "archive"
                        title: "What is backed up"
                        note: controller.mediaNote
                        choices: [{ value: false, label: "Messages only" }, { value: true, label: "Messages & media" }]
                        value: controller.media
                        onChanged: value => controller.setMedia(value)
                    }
                    SettingsRadioGroup {
                        objectName: "backup-keep"
                        visible: controller.weekly
                        width: parent.width
                        icon: "archive"
                        title: "Keep in each place"
                        note: controller.keepNote
                        choices: [1, 2, 3, 5].map(n => ({ value: n, label: controller.keepLabel(n) }))
                        value: controller.keep
                        onChanged: value => controller.setKeep(value)
                    }
                }

                BackupLabel { english: "WHERE BACKUPS GO" }
                ListPanel {
                    width: parent.width

                    Repeater {
                        model: controller.places
                        delegate: PanelRow {
                            required property var modelData
                            objectName: "backup-place-" + modelData.id
                            icon: modelData.icon
                            title: modelData.title
                            subtitle: modelData.line
                            accent: modelData.failing ? Theme.tokens.danger : "transparent"
                            tappable: true
                            trailing: Component {
                                OnOffBadge {
                                    objectName: "backup-place-on-" + modelData.id
                                    on: modelData.on
                                    TapHandler { onTapped: controller.setPlaceOn(modelData.id, !modelData.on) }
                                }
                            }
                            onTapped: page.push("PlaceScreen", { placeId: modelData.id })
                        }
                    }
                    PanelRow {
                        objectName: "backup-add-place"
                        icon: "add"
                        title: "Add a place"
                        subtitle: "Velkani Cloud, a folder, iCloud Drive, Google Drive, OneDrive or Dropbox, your own server, or email"
                        tappable: true
                        onTapped: page.push("AddPlaceScreen")
                    }
                }

                BackupLabel { english: "RESTORE" }
                ListPanel {
                    width: parent.width

                    PanelRow {
                        objectName: "backup-restore"
                        icon: "unarchive"
                        title: "Restore a backup"
                        subtitle: L.Lang.translate("From Velkani Cloud, any place above, a backup file, or your old ", L.Lang.revision)
                            + L.Lang.translate("device", L.Lang.revision)
                            + L.Lang.translate(". It is added to what is here; nothing here is deleted.", L.Lang.revision)
                        tappable: true
                        onTapped: page.push("RestoreBackupScreen")
                    }
                    PanelRow {
                        objectName: "backup-save-file"
                        icon: "archive"
                        title: "Save a backup file"
                        subtitle: "Seal a backup now and save it in a folder you choose"
                        tappable: true
                        onTapped: controller.saveFile(page)
                    }
                    PanelRow {
                        objectName: "backup-share-file"
                        icon: "share"
                        title: "Send a backup file"
                        subtitle: "Seal a backup now and hand it to your mail app or any other app"
                        tappable: true
                        onTapped: controller.shareFile(page)
                    }
                    PanelRow {
                        objectName: "backup-switch-phone"
                        icon: "phone"
                        title: "Send my chats to my new phone"
                        subtitle: "Everything, chats and media, straight to a phone linked to this identity"
                        tappable: true
                        onTapped: page.push("../devices/TransferScreen", { sending: true })
                    }
                }
            }
        }
    }
}
