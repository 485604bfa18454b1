import QtQuick

// One emoji at `size` logical pixels in the colour emoji font, line height
// 1.15. Never passed through the language pack, and sized in pixels so the
// text-size setting does not scale it.
Text {
    property string emoji
    property real size: 28

    text: emoji
    textFormat: Text.PlainText
    font.family: "Noto Color Emoji"
    font.pixelSize: size
    lineHeight: 1.15
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
