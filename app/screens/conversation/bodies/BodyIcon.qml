import QtQuick
import QtQuick.Shapes

// The line icons of the bubble's header rows and bodies, drawn from path
// data on a 24 px grid like the kit's icons.
Item {
    id: icon

    property string name
    property color color: "white"
    property real size: 24

    readonly property var paths: ({
        "forward": "M14 5 L20 11 L14 17 M20 11 L10 11 A6 6 0 0 0 4 17 L4 19",
        "fast_forward": "M3 6 L11 12 L3 18 Z M12 6 L20 12 L12 18 Z",
        "fire": "M12 3 C13 7 17 9 17 14 A5 5 0 0 1 7 14 C7 11 9 10 9.5 7.5 C11 9 11.5 10.5 11 12 C13 11 13 6 12 3 Z",
        "check_circle_outline": "M12 3 A9 9 0 1 1 11.99 3 Z M8 12.5 L10.8 15.2 L16.2 9.4",
        "theater": "M3 4 L12 4 L12 10 A4.5 4.5 0 0 1 3 10 Z M6 8 L7 8 M9 8 L10 8 M6 11 A2 2 0 0 0 9 11 M12 8 L21 8 L21 14 A4.5 4.5 0 0 1 12 14 M15 12 L16 12 M18 12 L19 12 M15 16 A2 2 0 0 1 18 16",
        "update": "M19 12 A7 7 0 1 1 16.5 6.6 M17 3 L17 7 L13 7",
        "chevron_right": "M9.5 6 L15.5 12 L9.5 18"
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
