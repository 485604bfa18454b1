import QtQuick
import QtQuick.Shapes

// A line icon of the composer, drawn like the kit's icons from path data on
// a 24 px grid and scaled to `size`; `filled` paints the shape inside too.
Item {
    id: icon

    property string name
    property color color: "white"
    property real size: 24
    property bool filled: false

    readonly property var paths: ({
        "send": "M4 4.5 L20.5 12 L4 19.5 L6.5 12 Z M6.5 12 L12 12",
        "mic": "M9 5.5 A3 3 0 0 1 15 5.5 L15 11.5 A3 3 0 0 1 9 11.5 Z M5.5 11 A6.5 6.5 0 0 0 18.5 11 M12 17.5 L12 20.5",
        "timer": "M12 21 A8 8 0 1 1 12.01 21 Z M12 9 L12 13.5 L14.5 15 M10 2.5 L14 2.5",
        "camera": "M3.5 8 L7.5 8 L9 5.5 L15 5.5 L16.5 8 L20.5 8 L20.5 19 L3.5 19 Z M12 16.5 A3.2 3.2 0 1 1 12.01 16.5",
        "image": "M3.5 5 L20.5 5 L20.5 19 L3.5 19 Z M3.5 16 L9 11 L13 15 L15.5 12.5 L20.5 17 M15.5 9.5 A1.2 1.2 0 1 1 15.51 9.5",
        "gif": "M3.5 6 L20.5 6 L20.5 18 L3.5 18 Z M10 10 L7.5 10 L7.5 14 L10 14 L10 12.5 M12.5 10 L12.5 14 M15.5 14 L15.5 10 L18 10 M15.5 12 L17.5 12",
        "sticker": "M4 4 L20 4 L20 13 L13 20 L4 20 Z M13 20 L13 13 L20 13 M9 9.5 L9 9.6 M14 9.5 L14 9.6",
        "doc": "M6 3 L14 3 L19 8 L19 21 L6 21 Z M14 3 L14 8 L19 8 M9 13 L16 13 M9 17 L14 17",
        "location": "M12 21 C12 21 5.5 14.5 5.5 9.5 A6.5 6.5 0 0 1 18.5 9.5 C18.5 14.5 12 21 12 21 Z M12 11.5 A2 2 0 1 1 12.01 11.5",
        "contact": "M12 11 A3.5 3.5 0 1 1 12.01 11 M5 20 A7 7 0 0 1 19 20",
        "poll": "M5 20 L5 12 M12 20 L12 5 M19 20 L19 9 M3 20.5 L21 20.5",
        "delete": "M5 7 L19 7 M9.5 7 L9.5 4.5 L14.5 4.5 L14.5 7 M7 7 L8 20 L16 20 L17 7"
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
