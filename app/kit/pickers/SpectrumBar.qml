import QtQuick
import Velkani.Kit

// A gradient bar with a draggable circular thumb, as wide as its parent and
// 30 px high. A press, and every move while pressed, anywhere on the bar
// reports the pointer's place as a position in 0..1. Two stops fill the
// thumb with the colour under it; more stops leave it a bare ring.
Item {
    id: bar

    property var colours: []
    property real position: 0

    signal changed(real position)

    readonly property real shown: Math.max(0, Math.min(1, position))

    implicitWidth: parent ? parent.width : 200
    implicitHeight: 30

    SpectrumTrack {
        id: track
        anchors.fill: parent
        colours: bar.colours
        edgeColour: KitTokens.tokens.border
        position: bar.shown
    }

    Item {
        id: thumb
        objectName: bar.objectName + ".thumb"
        width: 26
        height: 26
        x: Math.max(0, Math.min(bar.width - 26, bar.shown * bar.width - 13))
        anchors.verticalCenter: parent.verticalCenter

        // The soft shadow, outside the ring only, so that a bare ring
        // shows the bar through it.
        Repeater {
            model: 3

            Rectangle {
                required property int index
                anchors { fill: parent; margins: -index - 0.5 }
                radius: 13 + index + 0.5
                color: "transparent"
                border.width: 1
                border.color: Qt.rgba(0, 0, 0, 0.3 - 0.08 * index)
            }
        }
        Rectangle {
            objectName: bar.objectName + ".thumb-fill"
            anchors.fill: parent
            radius: 13
            color: track.thumbColour
            border.width: 3
            border.color: "white"
        }
    }

    MouseArea {
        anchors.fill: parent
        preventStealing: true
        function report(x) { bar.changed(Math.max(0, Math.min(1, x / Math.max(1, bar.width)))) }
        onPressed: mouse => report(mouse.x)
        onPositionChanged: mouse => report(mouse.x)
    }
}
