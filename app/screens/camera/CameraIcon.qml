import QtQuick
import QtQuick.Shapes

// A line icon of the camera screen, drawn like the kit's icons from path
// data on a 24 px grid and scaled to `size`; `filled` paints the shape
// inside too.
Item {
    id: icon

    property string name
    property color color: "white"
    property real size: 24
    property bool filled: false

    readonly property var paths: ({
        "flip": "M4 8 L7.5 8 L9 5.5 L15 5.5 L16.5 8 L20 8 L20 19 L4 19 Z M8.5 13 A3.5 3.5 0 0 1 15 11 M15.5 9 L15 11 L13 10.6 M15.5 13.5 A3.5 3.5 0 0 1 9 15.5 M8.5 17.5 L9 15.5 L11 15.9",
        "camera_off": "M3.5 8 L7.5 8 L9 5.5 L15 5.5 L16.5 8 L20.5 8 L20.5 19 L3.5 19 Z M4 4 L20 20",
        "flame": "M12 3 C13 7 17.5 9 17.5 14 A5.5 5.5 0 0 1 6.5 14 C6.5 11 8.5 9.5 9 7.5 C10.5 9 10.5 10.5 10.5 11.5 C12 10 12.5 7 12 3 Z",
        "drag": "M10 7 L10 7.1 M14 7 L14 7.1 M10 12 L10 12.1 M14 12 L14 12.1 M10 17 L10 17.1 M14 17 L14 17.1",
        "videocam": "M3.5 7 L15 7 L15 17 L3.5 17 Z M15 10.5 L20.5 7.5 L20.5 16.5 L15 13.5"
    })

    implicitWidth: size
    implicitHeight: size

    Shape {
        width: 24
        height: 24
        scale: icon.size / 24
        transformOrigin: Item.TopLeft
        antialiasing: true

        ShapePath {
            strokeColor: icon.color
            strokeWidth: 2
            fillColor: icon.filled ? icon.color : "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.paths[icon.name] || "" }
        }
    }
}
