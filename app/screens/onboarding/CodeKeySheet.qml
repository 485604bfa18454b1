import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Your code key": the seven words that open the pasted code. Closes with
// the field's text on "Unlock"; "Cancel" and the corner close answer nothing.
SheetRoute {
    id: route

    // The code's four-character check code.
    property string checkCode

    content: Component {
        Column {
            id: body
            objectName: "code-key-sheet"
            width: parent ? parent.width : 360
            leftPadding: 20
            rightPadding: 20
            topPadding: 18
            bottomPadding: 18
            spacing: 10

            CodeKeyController {
                id: key
                text: field.text
            }

            Row {
                spacing: 12
                IconOrb {
                    icon: "lock"
                    diameter: 42
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    L.Text {
                        english: "Your code key"
                        font.pixelSize: 17
                        font.weight: Font.ExtraBold
                        color: Theme.tokens.ink
                    }
                    L.Text {
                        objectName: "code-key.check"
                        untranslated: true
                        english: L.Lang.translate("Opening code ", L.Lang.revision) + route.checkCode
                        font.pixelSize: 12
                        color: Theme.tokens.ink2
                    }
                }
            }
            L.Text {
                width: body.width - 40
                untranslated: true
                english: L.Lang.translate("The seven words Velkani gave you when you made THIS code \u2014 not your twelve recovery words. If you have made more than one code, use the words from the sheet marked ", L.Lang.revision)
                    + route.checkCode + "."
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.tokens.ink2
            }
            TextArea {
                id: field
                objectName: "code-key.field"
                width: body.width - 40
                height: Math.max(56, implicitHeight)
                focus: true
                wrapMode: TextEdit.Wrap
                placeholderText: L.Lang.translate("seven words, in order", L.Lang.revision)
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhMultiLine
                color: Theme.tokens.ink
                placeholderTextColor: Theme.tokens.muted
                background: Rectangle {
                    radius: 14
                    color: Theme.tokens.surface2
                }
                Component.onCompleted: forceActiveFocus()
            }
            L.Text {
                objectName: "code-key.counter"
                untranslated: true
                english: key.counter
                font.pixelSize: 13
                font.weight: Font.Bold
                color: Theme.tokens.brand
            }
            L.Text {
                objectName: "code-key.warning"
                width: body.width - 40
                visible: key.warning !== ""
                untranslated: true
                english: key.warning
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.tokens.danger
            }
            Flow {
                width: body.width - 40
                spacing: 8
                VelkaniButton {
                    objectName: "code-key.unlock"
                    label: "Unlock"
                    enabled: key.unlockEnabled
                    onClicked: route.finish(field.text)
                }
                VelkaniButton {
                    objectName: "code-key.paste"
                    kind: "secondary"
                    label: "Paste"
                    onClicked: {
                        const pasted = key.clipboardText()
                        if (pasted !== "")
                            field.text = pasted
                    }
                }
                VelkaniButton {
                    objectName: "code-key.clear"
                    kind: "secondary"
                    label: "Clear"
                    onClicked: field.text = ""
                }
                VelkaniButton {
                    objectName: "code-key.cancel"
                    kind: "secondary"
                    label: "Cancel"
                    onClicked: route.finish(undefined)
                }
            }
        }
    }
}
