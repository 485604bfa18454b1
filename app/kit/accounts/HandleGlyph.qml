import QtQuick

// The ":" that marks handle input fields.
Item {
    id: glyph

    property real size: 18
    property color colour

    width: size
    height: size

    Text {
        anchors.centerIn: parent
        text: ":"
        font.pixelSize: 21
        font.weight: Font.Black
        lineHeight: 1.0
        color: glyph.colour
    }
}
