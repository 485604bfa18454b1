import QtQuick
import Velkani.Kit

// A quick reaction over a photo or a dark story: a 44 px circle, white at
// 24 % when it is the user's own reaction, black at 38 % otherwise, with the
// emoji in its middle. The whole circle takes the tap.
Item {
    id: chip

    property string emoji
    property bool selected: false

    signal tapped()

    implicitWidth: 44 + 6
    implicitHeight: 44 + 6

    Rectangle {
        id: circle
        objectName: "reaction-chip-circle"
        anchors.centerIn: parent
        width: 44
        height: 44
        radius: 22
        color: chip.selected ? Qt.rgba(1, 1, 1, 0.24) : Qt.rgba(0, 0, 0, 0.38)

        EmojiGlyph {
            anchors.centerIn: parent
            emoji: chip.emoji
            size: 22
        }
        // The press feedback keeps to the circle.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: tap.pressed ? 0.16 : 0
        }
        TapHandler {
            id: tap
            onTapped: chip.tapped()
        }
    }
}
