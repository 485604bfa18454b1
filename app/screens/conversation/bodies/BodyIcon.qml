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
        "check_circle_outline": "M12 3 A9 9 0 1 1 11.99 3 Z M8 12.5 L10.8 15.2 L16.2 9.4"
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
