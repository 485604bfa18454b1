import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit
import Velkani.L10n as L

// The content of the "Paste your recovery code" sheet: the code as text,
// pasted or typed; "Continue" closes the sheet with the trimmed code.
Item {
    id: entry

    objectName: "recovery-code-entry"
    implicitHeight: column.implicitHeight + 24

    RecoveryCodeEntryController {
        id: rules
        onTextChanged: field.text = text
    }

    Column {
        id: column
        x: 24
        width: entry.width - 48
        spacing: 14

        L.Text {
            objectName: "recovery-code-note"
            width: parent.width
            wrapMode: Text.Wrap
            english: "The code as text — copied from \"Your recovery code\" on the device that made it, or typed from the sheet. It starts with VLKQ1."
            color: KitTokens.tokens.muted
            font.pixelSize: 14
        }

        Column {
            width: parent.width
            spacing: 6

            TextArea {
                id: field
                objectName: "recovery-code-text"
                width: parent.width
                focus: true
                wrapMode: TextEdit.WrapAnywhere
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhMultiLine
                leftPadding: 16
                rightPadding: 16
                topPadding: 12
                bottomPadding: 12
                color: KitTokens.tokens.ink
                font.family: "monospace"
                font.pixelSize: 15
                placeholderText: L.Lang.translate("VLKQ1.…", L.Lang.revision)
                placeholderTextColor: KitTokens.tokens.muted
                selectByMouse: true
                // Two to four lines high; longer text scrolls.
                readonly property real lineHeight: font.pixelSize * 1.4
                implicitHeight: Math.max(2 * lineHeight, Math.min(contentHeight, 4 * lineHeight))
                    + topPadding + bottomPadding
                background: Rectangle {
                    radius: 14
                    color: KitTokens.tokens.surface2
                    border.width: rules.error !== "" ? 1.5 : 0
                    border.color: KitTokens.tokens.danger
                }
                Component.onCompleted: forceActiveFocus()
            }

            L.Text {
                objectName: "recovery-code-error"
                width: parent.width
                visible: rules.error !== ""
                leftPadding: 16
                wrapMode: Text.Wrap
                english: rules.error
                color: KitTokens.tokens.danger
                font.pixelSize: 13
            }
        }

        VelkaniButtonBar {
            width: parent.width

            VelkaniButton {
                objectName: "recovery-code-paste"
                kind: "secondary"
                label: "Paste from clipboard"
                onClicked: rules.paste()
            }

            VelkaniButton {
                objectName: "recovery-code-continue"
                label: "Continue"
                onClicked: {
                    const code = rules.accept(field.text)
                    if (code !== "")
                        KitScopes.routeOf(entry).finish(code)
                }
            }
        }
    }
}
