import QtQuick
import Velkani.Kit

// The button that opens the full emoji picker beside the quick reactions:
// a green circle with a white plus, 44 px (34 px when compact).
Item {
    id: plus

    property bool compact: false
    readonly property real diameter: compact ? 34 : 44

    signal tapped()

    objectName: "react-plus"
    implicitWidth: diameter + (compact ? 4 : 6)
    implicitHeight: diameter + (compact ? 4 : 6)

    Rectangle {
        objectName: "react-plus-circle"
        anchors.centerIn: parent
        width: plus.diameter
        height: plus.diameter
        radius: plus.diameter / 2
        color: KitTokens.tokens.green

        KitIcon {
            anchors.centerIn: parent
            name: "add"
            size: plus.compact ? 22 : 26
            color: "white"
        }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "white"
            opacity: tap.pressed ? 0.16 : 0
        }
        TapHandler {
            id: tap
            onTapped: plus.tapped()
        }
    }
}
