import QtQuick
import QtQuick.Shapes

// A play triangle, pointing right, filling its box.
Shape {
    id: mark

    property color color: "white"

    implicitWidth: 16
    implicitHeight: 16
    antialiasing: true

    ShapePath {
        fillColor: mark.color
        strokeColor: "transparent"
        startX: mark.width * 0.2; startY: 0
        PathLine { x: mark.width; y: mark.height / 2 }
        PathLine { x: mark.width * 0.2; y: mark.height }
        PathLine { x: mark.width * 0.2; y: 0 }
    }
}
