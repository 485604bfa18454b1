import QtQuick
import QtQuick.Shapes

// The line icons of the message row that the kit has none of, drawn the
// kit's way: rounded strokes of width 2 on a 24 px grid, scaled to `size`.
Item {
    id: icon

    property string name
    property color color: "white"
    property real size: 24

    readonly property var paths: ({
        "key": "M7.5 8.5 A3.5 3.5 0 1 1 7.49 8.5 Z M11 12 L20.5 12 L20.5 14.5 M17.5 12 L17.5 15",
        "timer": "M12 6 A7.5 7.5 0 1 1 11.99 6 Z M12 9.5 L12 13.5 L14.5 15 M9.5 3 L14.5 3",
        "reply": "M10 6 L4 12 L10 18 M4 12 L14 12 A6 6 0 0 1 20 18 L20 19",
        "forward": "M14 6 L20 12 L14 18 M20 12 L10 12 A6 6 0 0 0 4 18 L4 19",
        "emoji": "M12 3 A9 9 0 1 1 11.99 3 Z M8 14 A4.5 4.5 0 0 0 16 14 M9 9.5 L9 9.6 M15 9.5 L15 9.6",
        "download": "M12 4 L12 15 M7 10.5 L12 15.5 L17 10.5 M5 19.5 L19 19.5",
        "cloud_off": "M7 18 L17.5 18 A3.5 3.5 0 0 0 18 11 A6 6 0 0 0 7.5 9.5 A4.3 4.3 0 0 0 7 18 Z M4 4 L20 20",
        "expand_more": "M6.5 9.5 L12 15 L17.5 9.5"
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
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.paths[icon.name] || "" }
        }
    }
}
