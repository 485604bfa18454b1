import QtQuick
import QtQuick.Shapes

// The line icon of an emoji picker tab, on the kit icons' 24 px grid:
// Recents, then the emoji set's groups in their order.
Item {
    id: icon

    property int tab
    property color color: "white"
    property real size: 22

    readonly property var paths: [
        "M12 3 A9 9 0 1 1 11.99 3 Z M12 7 L12 12 L15.5 14",
        "M12 3 A9 9 0 1 1 11.99 3 Z M8.5 14.5 A4.5 4.5 0 0 0 15.5 14.5 M9 9.5 L9 9.7 M15 9.5 L15 9.7",
        "M12 4 A4 4 0 1 1 11.99 4 Z M4.5 20 A7.5 6 0 0 1 19.5 20",
        "M12 13 C8.5 13 6.5 16.5 7.5 18.5 C8.5 20 10.5 19 12 19 C13.5 19 15.5 20 16.5 18.5 C17.5 16.5 15.5 13 12 13 Z"
            + " M5 8.5 A1.5 1.5 0 1 1 4.99 8.5 Z M9.5 4.5 A1.5 1.5 0 1 1 9.49 4.5 Z"
            + " M14.5 4.5 A1.5 1.5 0 1 1 14.49 4.5 Z M19 8.5 A1.5 1.5 0 1 1 18.99 8.5 Z",
        "M5 8 L17 8 L16 19 L6 19 Z M17 10 A2.5 2.5 0 0 1 17 15 M8 3.5 L8 5.5 M11 3.5 L11 5.5 M14 3.5 L14 5.5",
        "M4 16 L4 12 L6.5 7 L17.5 7 L20 12 L20 16 Z M4 12 L20 12 M7.5 16 L7.5 18.5 M16.5 16 L16.5 18.5",
        "M12 3 A9 9 0 1 1 11.99 3 Z M12 3 C8.5 7 8.5 17 12 21 M12 3 C15.5 7 15.5 17 12 21 M3 12 L21 12",
        "M9 17 L15 17 M9.5 20 L14.5 20 M9 17 C9 14 6 12.5 6 9 A6 6 0 0 1 18 9 C18 12.5 15 14 15 17",
        "M12 20 C5 15 3 12 3 8.5 A4.5 4.5 0 0 1 12 6.5 A4.5 4.5 0 0 1 21 8.5 C21 12 19 15 12 20 Z",
        "M5 21 L5 4 M5 4 L18 4 L15.5 8 L18 12 L5 12"
    ]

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
            PathSvg { path: icon.paths[icon.tab] || "" }
        }
    }
}
