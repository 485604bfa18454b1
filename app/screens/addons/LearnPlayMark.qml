import QtQuick
import QtQuick.Shapes

// A filled play triangle, pointing right, drawn on a 24 px grid and scaled to `size`.
Item {
    id: mark

    property color color: "white"
    property real size: 24

    implicitWidth: size
    implicitHeight: size

    Shape {
        width: 24
        height: 24
        scale: mark.size / 24
        transformOrigin: Item.TopLeft
        antialiasing: true

        ShapePath {
            fillColor: mark.color
            strokeColor: mark.color
            strokeWidth: 1
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: "M7 4.5 L19.5 12 L7 19.5 Z" }
        }
    }
}
