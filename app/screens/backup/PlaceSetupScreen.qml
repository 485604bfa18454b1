import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The form of a new place of one kind: what it is, its fields (secrets as
// bullets, a private key also from a file), the kind's switches, and
// "Check and add", which reaches the place before storing it.
Rectangle {
    id: page

    property string kind
    property var initial: ({})
    readonly property alias controller: controller

    objectName: "place-setup-page"
    color: Theme.tokens.page

    PlaceSetupController {
        id: controller
        initial: page.initial
        kind: page.kind
        onAdded: if (page.StackView.view) page.StackView.view.pop()
    }

    FolderDialog {
        id: folderDialog
        title: L.Lang.translate("Where should Velkani keep your backups?", L.Lang.revision)
        onAccepted: controller.folder = selectedFolder.toString().replace(/^file:\/\//, "")
    }

    FileDialog {
        id: keyDialog
        fileMode: FileDialog.OpenFile
        onAccepted: controller.readKeyFile(selectedFile)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VelkaniAppBar {
            Layout.fillWidth: true
            navigator: page.StackView.view
            title: Component {
                L.Text {
                    english: controller.title
                    untranslated: true
                    color: Theme.tokens.ink
                    font.pixelSize: 18
                    font.weight: Font.ExtraBold
                }
            }
        }

        Flickable {
            objectName: "place-setup-" + page.kind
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
                spacing: 12

                Rectangle {
                    width: parent.width
                    height: explain.implicitHeight + 32
                    radius: 16
                    color: Theme.tokens.surface
                    border.width: 1
                    border.color: Theme.tokens.divider
                    Row {
                        id: explain
                        x: 16
                        y: 16
                        width: parent.width - 32
                        spacing: 14
                        IconOrb { icon: controller.icon }
                        L.Text {
                            width: parent.width - 56
                            english: controller.explanation
                            untranslated: true
                            wrapMode: Text.Wrap
                            lineHeight: 1.3
                            font.pixelSize: 14
                            color: Theme.tokens.ink
                        }
                    }
                }

                ListPanel {
                    width: parent.width
                    visible: page.kind === "folder"
                    PanelRow {
                        objectName: "place-pick-folder"
                        icon: "folder"
                        title: controller.folder === "" ? "Choose a folder" : "Folder"
                        subtitle: controller.folder === "" ? "Nothing chosen yet" : controller.folder
                        tappable: !controller.busy
                        onTapped: folderDialog.open()
                    }
                }

                Repeater {
                    model: controller.fields
                    delegate: Column {
                        required property var modelData
                        width: body.width
                        spacing: 6
                        L.Text {
                            english: modelData.label
                            untranslated: true
                            font.pixelSize: 13
                            font.bold: true
                            color: Theme.tokens.ink
                        }
                        TextField {
                            id: input
                            objectName: "place-field-" + modelData.key
                            width: parent.width
                            enabled: !controller.busy
                            text: controller.value(modelData.key)
                            placeholderText: modelData.hint
                            echoMode: modelData.secret ? TextInput.Password : TextInput.Normal
                            passwordCharacter: "•"
                            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                                | (modelData.number ? Qt.ImhDigitsOnly : 0)
                                | (modelData.secret ? Qt.ImhHiddenText : 0)
                            leftPadding: 14
                            rightPadding: 14
                            topPadding: 10
                            bottomPadding: 10
                            color: Theme.tokens.ink
                            placeholderTextColor: Theme.tokens.muted
                            selectByMouse: true
                            background: Rectangle { radius: 12; color: Theme.tokens.surface2 }
                            onTextEdited: controller.setValue(modelData.key, text)
                            Connections {
                                target: controller
                                function onChanged() {
                                    const stored = controller.value(modelData.key)
                                    if (stored !== input.text)
                                        input.text = stored
                                }
                            }
                        }
                        VelkaniButton {
                            objectName: "place-key-file"
                            visible: modelData.key === "key"
                            kind: "secondary"
                            label: "Choose a key file"
                            enabled: !controller.busy
                            onClicked: keyDialog.open()
                        }
                    }
                }

                ListPanel {
                    width: parent.width
                    visible: page.kind === "ftp" || page.kind === "email"
                    SettingsToggleRow {
                        objectName: "place-ftp-tls"
                        visible: page.kind === "ftp"
                        icon: "lock"
                        label: "Use TLS (FTPS)"
                        subtitle: controller.ftpTls ? "The password and the file travel encrypted."
                            : "Without TLS the password travels in the clear (the backup itself is still sealed)."
                        value: controller.ftpTls
                        enabled: !controller.busy
                        onChanged: value => controller.ftpTls = value
                    }
                    SettingsToggleRow {
                        objectName: "place-email-ssl"
                        visible: page.kind === "email"
                        icon: "lock"
                        label: "TLS from the start (port 465)"
                        subtitle: "Off: STARTTLS (port 587). Either way the connection is encrypted, or nothing is sent."
                        value: controller.emailSsl
                        enabled: !controller.busy
                        onChanged: value => controller.emailSsl = value
                    }
                }

                L.Text {
                    objectName: "place-setup-error"
                    visible: controller.error !== ""
                    width: parent.width
                    english: controller.error
                    untranslated: true
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.tokens.danger
                }

                L.Text {
                    width: parent.width
                    english: "Velkani reaches it and checks it can write there before saving it."
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.tokens.muted
                }
                VelkaniButton {
                    objectName: "place-add"
                    width: parent.width
                    icon: "check"
                    label: controller.busy ? "Checking…" : "Check and add"
                    busy: controller.busy
                    enabled: !controller.busy
                    onClicked: controller.add(page)
                }
            }
        }
    }
}
