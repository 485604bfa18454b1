import QtQuick
import QtQuick.Shapes
import Velkani.Theme
import Velkani.Screens

// The peer is typing: a small incoming bubble at the left with three dots
// that rise and fade in turn for as long as it is shown.
Item {
    id: bubble

    property ConversationController controller
    // The position in the dots' cycle, 0 to 1.
    property real cycle: 0

    objectName: "typing-bubble"
    width: parent ? parent.width : implicitWidth
    implicitWidth: frame.width + 24
    implicitHeight: frame.height + 8

    // Corners of 16 px, 4 px at the bottom left where the bubble points.
    component BubbleShape: Shape {
        id: shape
        property color fill
        readonly property real r: 16
        readonly property real tail: 4
        antialiasing: true
        ShapePath {
            strokeWidth: -1
            fillColor: shape.fill
            startX: shape.r
            startY: 0
            PathLine { x: shape.width - shape.r; y: 0 }
            PathArc { x: shape.width; y: shape.r; radiusX: shape.r; radiusY: shape.r }
            PathLine { x: shape.width; y: shape.height - shape.r }
            PathArc { x: shape.width - shape.r; y: shape.height; radiusX: shape.r; radiusY: shape.r }
            PathLine { x: shape.tail; y: shape.height }
            PathArc { x: 0; y: shape.height - shape.tail; radiusX: shape.tail; radiusY: shape.tail }
            PathLine { x: 0; y: shape.r }
            PathArc { x: shape.r; y: 0; radiusX: shape.r; radiusY: shape.r }
        }
    }

    NumberAnimation on cycle {
        from: 0
        to: 1
        duration: TypingDots.cycleMs
        loops: Animation.Infinite
        running: bubble.visible
    }

    // A faint shadow under the bubble's shape.
    BubbleShape {
        x: frame.x
        y: frame.y + 1
        width: frame.width
        height: frame.height
        fill: Theme.tokens.shadow
        opacity: 0.12
    }

    BubbleShape {
        id: frame
        x: 12
        y: 4
        width: dots.width + 28
        height: 36
        fill: Theme.incoming.fill

        Row {
            id: dots
            anchors.centerIn: parent
            spacing: 5
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    objectName: "typing-dot-" + index
                    width: 7
                    height: 7
                    radius: 3.5
                    color: Theme.tokens.muted
                    transform: Translate { y: -TypingDots.lift(bubble.cycle, index) }
                    opacity: TypingDots.opacity(bubble.cycle, index)
                }
            }
        }
    }
}
