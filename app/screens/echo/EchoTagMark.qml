import QtQuick
import Velkani.Theme
import Velkani.L10n as L

// A poster's mark in one Echo: a round badge tinted from the tag, with the
// tag beside it unless `showText` is off.
Row {
    id: mark

    property string tag
    property real size: 26
    property bool showText: true

    spacing: 6

    Rectangle {
        width: mark.size
        height: mark.size
        radius: mark.size / 2
        anchors.verticalCenter: parent.verticalCenter
        color: Qt.hsla(((mark.tag.charCodeAt(0) || 0) * 37 + (mark.tag.charCodeAt(1) || 0) * 11) % 360 / 360, 0.55, 0.5, 1)
        Text {
            anchors.centerIn: parent
            text: mark.tag.charAt(0)
            color: "white"
            font.pixelSize: mark.size * 0.45
            font.bold: true
        }
    }
    L.Text {
        visible: mark.showText
        anchors.verticalCenter: parent.verticalCenter
        english: mark.tag
        untranslated: true
        color: Theme.tokens.ink
        font.pixelSize: 13
        font.bold: true
    }
}
