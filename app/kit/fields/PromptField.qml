import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n
import Velkani.Kit

// The text field of a prompt: second surface, rounded 14 px, no border, the
// hint in the muted colour and a 2 px brand cursor. Obscured text is one
// line shown as "•" without typing aids; otherwise up to `maxLines` lines.
Item {
    id: field

    property string englishHint
    property string initial
    property bool obscure: false
    property int maxLength: 0
    property int maxLines: 1
    readonly property bool singleLine: obscure || maxLines <= 1
    readonly property string text: singleLine ? line.text : lines.text

    implicitWidth: 320
    implicitHeight: singleLine ? line.implicitHeight : lines.implicitHeight

    component FieldBox: Rectangle {
        radius: 14
        color: KitTokens.tokens.surface2
    }
    component Cursor: Rectangle {
        width: 2
        color: KitTokens.tokens.brand
    }

    TextField {
        id: line
        objectName: "prompt-field"
        anchors.fill: parent
        visible: field.singleLine
        focus: field.singleLine
        text: field.initial
        echoMode: field.obscure ? TextInput.Password : TextInput.Normal
        passwordCharacter: "•"
        inputMethodHints: field.obscure ? Qt.ImhHiddenText | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
            : Qt.ImhNone
        maximumLength: field.maxLength > 0 ? field.maxLength : 32767
        leftPadding: 16
        rightPadding: 16
        topPadding: 12
        bottomPadding: 12
        color: KitTokens.tokens.ink
        font.pixelSize: 15
        placeholderText: Lang.translate(field.englishHint, Lang.revision)
        placeholderTextColor: KitTokens.tokens.muted
        selectByMouse: true
        background: FieldBox {}
        cursorDelegate: Cursor { visible: line.cursorVisible }
    }

    TextArea {
        id: lines
        objectName: "prompt-field-lines"
        anchors.fill: parent
        visible: !field.singleLine
        focus: !field.singleLine
        text: field.initial
        wrapMode: TextEdit.Wrap
        leftPadding: 16
        rightPadding: 16
        topPadding: 12
        bottomPadding: 12
        color: KitTokens.tokens.ink
        font.pixelSize: 15
        placeholderText: Lang.translate(field.englishHint, Lang.revision)
        placeholderTextColor: KitTokens.tokens.muted
        selectByMouse: true
        background: FieldBox {}
        cursorDelegate: Cursor { visible: lines.cursorVisible }
        // Grows to `maxLines` lines, then scrolls; `maxLength` caps typing.
        implicitHeight: Math.min(contentHeight, field.maxLines * font.pixelSize * 1.4) + topPadding + bottomPadding
        onTextChanged: if (field.maxLength > 0 && length > field.maxLength) remove(field.maxLength, length)
    }
}
