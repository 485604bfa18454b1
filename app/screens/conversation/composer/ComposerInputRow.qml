import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Kit
import Velkani.L10n
import Velkani.Screens

// The input row: the rounded field box (the text field and the burn clock),
// 8 px, then the send or microphone button. Enter sends; Shift+Enter breaks
// the line. A text that wraps or breaks aligns the row to its last line.
RowLayout {
    id: row

    property ComposerController composer
    readonly property bool burnClockShown: composer && !composer.focusCollection
    // The text on one line of 15 px at the row's and the box's test widths.
    readonly property bool multiLine: composer !== null
        && (composer.text.indexOf("\n") >= 0
            || oneLine.advanceWidth > Math.max(1, Math.min(4096, row.width - 72)) - (burnClockShown ? 38 : 0)
            || oneLine.advanceWidth > Math.max(1, Math.min(4096, box.width - (burnClockShown ? 38 : 0))))
    readonly property int rowAlignment: multiLine ? Qt.AlignBottom : Qt.AlignVCenter

    function focusField() { field.forceActiveFocus() }

    spacing: 8

    TextMetrics {
        id: oneLine
        font.pixelSize: 15
        text: row.composer ? row.composer.text : ""
    }

    Rectangle {
        id: box
        objectName: "composer-field-box"
        Layout.fillWidth: true
        Layout.alignment: row.rowAlignment
        implicitHeight: Math.max(44, boxRow.implicitHeight)
        radius: 22
        color: KitTokens.tokens.surface2

        RowLayout {
            id: boxRow
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 6
            spacing: 4

            ScrollView {
                id: scroll
                Layout.fillWidth: true
                Layout.alignment: row.rowAlignment
                // One to five lines, then the field scrolls.
                Layout.preferredHeight: Math.min(field.implicitHeight, 5 * fieldLines.lineSpacing + field.topPadding
                    + field.bottomPadding)
                ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

                TextArea {
                    id: field
                    objectName: "composer-field"
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 15
                    color: KitTokens.tokens.ink
                    placeholderText: Lang.keyed("message_hint", Lang.revision)
                    placeholderTextColor: KitTokens.tokens.muted
                    inputMethodHints: Qt.ImhMultiLine
                    selectByMouse: true
                    persistentSelection: true
                    leftPadding: 0
                    rightPadding: 0
                    topPadding: 11
                    bottomPadding: 11
                    background: null
                    onTextChanged: {
                        row.composer.text = text
                        row.composer.selectionMoved(selectionStart, selectionEnd)
                    }
                    onCursorPositionChanged: row.composer.selectionMoved(selectionStart, selectionEnd)
                    onSelectionEndChanged: row.composer.selectionMoved(selectionStart, selectionEnd)
                    Keys.onPressed: event => {
                        const enter = event.key === Qt.Key_Return || event.key === Qt.Key_Enter;
                        if (enter && !(event.modifiers & Qt.ShiftModifier)) {
                            row.composer.send();
                            event.accepted = true;
                        } else if (event.key === Qt.Key_V && (event.modifiers & (Qt.ControlModifier | Qt.MetaModifier))) {
                            // Text on the clipboard still pastes as usual; a
                            // copied file goes as the file, not its path.
                            if (row.composer.pasteKey())
                                event.accepted = true;
                        }
                    }

                    FontMetrics {
                        id: fieldLines
                        font: field.font
                    }
                    ComposerFieldMenu {
                        id: menu
                        field: field
                        composer: row.composer
                    }
                    MouseArea {
                        anchors.fill: parent
                        acceptedButtons: Qt.RightButton
                        cursorShape: Qt.IBeamCursor
                        onClicked: mouse => menu.popup()
                    }
                }
            }

            ComposerRoundButton {
                objectName: "composer-burn-clock"
                visible: row.burnClockShown
                Layout.alignment: row.rowAlignment
                Layout.bottomMargin: row.multiLine ? 4 : 0
                icon: "timer"
                iconFilled: row.composer.optionsArmed
                english: "Disappearing & view-once"
                onTapped: row.composer.ephemeralMenuRequested()
            }
        }
    }

    ComposerRoundButton {
        objectName: row.composer.hasText ? "composer-send" : "composer-mic"
        Layout.alignment: row.rowAlignment
        diameter: 44
        filled: true
        icon: row.composer.hasText ? "send" : "mic"
        onTapped: row.composer.hasText ? row.composer.send() : row.composer.recordRequested()
        onHeld: row.composer.holdSend()
    }

    Connections {
        target: row.composer
        function onTextChanged() {
            if (field.text !== row.composer.text)
                field.text = row.composer.text;
        }
        function onCaretRequested(position) { field.cursorPosition = position }
    }
}
