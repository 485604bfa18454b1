import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Restore a backup" from Back-up & Restore: the backups found by
// themselves on Velkani Cloud and at every place, newest first, the other
// places to look, a backup file, and the done view once one is back.
Rectangle {
    id: page

    readonly property alias controller: controller

    objectName: "restore-backup-page"
    color: Theme.tokens.page

    RestoreSearchController {
        id: controller
    }

    // After the first frame, and again when a page pushed over this one closes.
    Timer { interval: 0; running: true; onTriggered: controller.lookEverywhere() }
    StackView.onActivated: controller.lookEverywhere()

    FileDialog {
        id: fileDialog
        fileMode: FileDialog.OpenFile
        onAccepted: controller.fromFile(selectedFile)
    }

    function push(url, properties) {
        if (page.StackView.view && !controller.busy)
            page.StackView.view.push(url, properties || {})
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VelkaniAppBar {
            Layout.fillWidth: true
            navigator: controller.busy ? null : page.StackView.view
            title: Component {
                L.Text {
                    english: "Restore a backup"
                    color: Theme.tokens.ink
                    font.pixelSize: 18
                    font.weight: Font.ExtraBold
                }
            }
        }

        Flickable {
            objectName: "restore-backup"
            visible: controller.done === ""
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
                spacing: 8

                L.Text {
                    width: parent.width
                    english: L.Lang.translate("A backup is added to what is on this ", L.Lang.revision)
                        + L.Lang.translate("device", L.Lang.revision)
                        + L.Lang.translate("; nothing here is deleted. Only backups made with your 12 words open here.", L.Lang.revision)
                    untranslated: true
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: Theme.tokens.ink2
                }

                Column {
                    objectName: "restore-progress"
                    visible: controller.busy
                    width: parent.width
                    spacing: 6
                    L.Text { english: controller.status; untranslated: true; font.pixelSize: 14; color: Theme.tokens.ink }
                    ProgressBar {
                        width: parent.width
                        indeterminate: controller.progress < 0
                        value: Math.max(0, controller.progress)
                    }
                    L.Text { english: "Keep Velkani open until it finishes."; font.pixelSize: 12; color: Theme.tokens.muted }
                }

                L.Text {
                    objectName: "restore-error"
                    visible: controller.error !== ""
                    width: parent.width
                    english: controller.error
                    untranslated: true
                    wrapMode: Text.Wrap
                    color: Theme.tokens.danger
                }

                BackupLabel {
                    objectName: "restore-found-label"
                    english: controller.searching ? "LOOKING FOR YOUR BACKUPS…" : "BACKUPS FOUND"
                }
                KitSpinner {
                    visible: controller.searching && controller.found.length === 0
                    anchors.horizontalCenter: parent.horizontalCenter
                }
                ListPanel {
                    width: parent.width
                    visible: controller.found.length > 0
                    Repeater {
                        model: controller.found
                        delegate: PanelRow {
                            required property var modelData
                            objectName: "restore-found-" + modelData.key
                            icon: modelData.icon
                            title: modelData.when
                            subtitle: modelData.line
                            tappable: !controller.busy
                            onTapped: controller.restore(page, modelData.key)
                        }
                    }
                }
                L.Text {
                    objectName: "restore-none"
                    visible: !controller.searching && controller.found.length === 0
                    width: parent.width
                    english: "No backup found yet in the places Velkani can look by itself."
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.tokens.muted
                }
                Repeater {
                    model: controller.messages
                    delegate: L.Text {
                        required property string modelData
                        objectName: "restore-message"
                        width: body.width
                        english: modelData
                        untranslated: true
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.tokens.muted
                    }
                }

                BackupLabel { english: "LOOK SOMEWHERE ELSE" }
                ListPanel {
                    width: parent.width
                    PanelRow {
                        objectName: "restore-own"
                        icon: "dns"
                        title: "A folder or another place"
                        subtitle: "Your own server (SFTP, WebDAV, S3, FTPS), a folder or a synced drive"
                        tappable: !controller.busy
                        onTapped: page.push(Qt.resolvedUrl("AddPlaceScreen.qml"))
                    }
                    PanelRow {
                        objectName: "restore-file"
                        icon: "archive"
                        title: "A backup file"
                        subtitle: "A .velkani file you saved, or one you emailed to yourself"
                        tappable: !controller.busy
                        onTapped: fileDialog.open()
                    }
                    PanelRow {
                        objectName: "restore-old-phone"
                        icon: "phone"
                        title: L.Lang.translate("My old ", L.Lang.revision) + L.Lang.translate("device", L.Lang.revision)
                        subtitle: "Still have it? It sends everything here directly, media included"
                        tappable: !controller.busy
                        onTapped: page.push(Qt.resolvedUrl("../home/ComingSoonScreen.qml"),
                            { title: "My old device", text: "Sending everything here straight from your old device" })
                    }
                }

                VelkaniButton {
                    objectName: "restore-look-again"
                    width: parent.width
                    kind: "secondary"
                    label: "Look again"
                    enabled: !controller.busy && !controller.searching
                    onClicked: controller.lookEverywhere()
                }
            }
        }

        Item {
            objectName: "restore-done"
            visible: controller.done !== ""
            Layout.fillWidth: true
            Layout.fillHeight: true

            Column {
                x: 20
                y: 24
                width: parent.width - 40
                spacing: 14
                IconOrb { icon: "check_circle" }
                L.Text {
                    objectName: "restore-done-text"
                    width: parent.width
                    english: controller.done
                    untranslated: true
                    wrapMode: Text.Wrap
                    font.pixelSize: 17
                    font.bold: true
                    color: Theme.tokens.ink
                }
                L.Text {
                    width: parent.width
                    english: "Your :Handles, chats, media, circles and settings that travel are back. Conversations carry on as soon as each person writes again."
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: Theme.tokens.ink2
                }
                VelkaniButton {
                    objectName: "restore-continue"
                    width: parent.width
                    label: "Done"
                    onClicked: if (page.StackView.view) page.StackView.view.pop()
                }
            }
        }
    }
}
