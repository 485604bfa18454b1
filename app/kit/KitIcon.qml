import QtQuick
import QtQuick.Shapes

// A line icon of the kit, drawn from its own path data on a 24 px grid and
// scaled to `size`, so no icon font or asset file is needed.
Item {
    id: icon

    property string name
    property color color: "white"
    property real size: 24

    // Rounded strokes of width 2 on the 24 px grid.
    readonly property var paths: ({
        "close": "M6.5 6.5 L17.5 17.5 M17.5 6.5 L6.5 17.5",
        "check": "M5 12.5 L10 17.5 L19 7.5",
        "check_circle": "M12 3 A9 9 0 1 1 11.99 3 Z M8 12.5 L10.8 15.2 L16.2 9.4",
        "error": "M12 3 A9 9 0 1 1 11.99 3 Z M12 7.5 L12 13 M12 16.5 L12 16.6",
        "info": "M12 3 A9 9 0 1 1 11.99 3 Z M12 11 L12 16.5 M12 7.6 L12 7.7",
        "warning": "M12 4 L21 19.5 L3 19.5 Z M12 10 L12 14 M12 17 L12 17.1",
        "add": "M12 5 L12 19 M5 12 L19 12",
        "arrow_forward": "M5 12 L19 12 M13 6 L19 12 L13 18",
        "chevron_right": "M9.5 6 L15.5 12 L9.5 18",
        "edit": "M4.5 19.5 L5.5 15.5 L15.5 5.5 L18.5 8.5 L8.5 18.5 Z M13.5 7.5 L16.5 10.5",
        "lock": "M6 11 L18 11 L18 20 L6 20 Z M8.5 11 L8.5 8 A3.5 3.5 0 0 1 15.5 8 L15.5 11",
        "person": "M12 4 A4 4 0 1 1 11.99 4 Z M4.5 20 A7.5 6 0 0 1 19.5 20",
        "delete": "M5 7 L19 7 M9.5 7 L9.5 4.5 L14.5 4.5 L14.5 7 M7 7 L8 20 L16 20 L17 7",
        "search": "M10.5 4 A6.5 6.5 0 1 1 10.49 4 Z M15.3 15.3 L20 20",
        "copy": "M8.5 8.5 L19 8.5 L19 19 L8.5 19 Z M5 15.5 L5 5 L15.5 5",
        "palette": "M12 3.5 A8.5 8.5 0 1 0 12 20.5 C13.6 20.5 13.9 19.2 13 18.3 C12.2 17.4 12.7 16 14.1 16 L16 16 A4.5 4.5 0 0 0 20.5 11.5 C20.5 7 16.7 3.5 12 3.5 Z M7.5 11.5 L7.6 11.5 M9.8 7.6 L9.9 7.6 M14.3 7.6 L14.4 7.6",
        "group": "M9 5 A3.5 3.5 0 1 1 8.99 5 Z M2.5 19.5 A6.5 5.5 0 0 1 15.5 19.5 M15.5 5.2 A3.2 3.2 0 0 1 15.5 11.6 M17.5 14.2 A5.5 5 0 0 1 21.5 19.5",
        "focus": "M4 9 L4 4 L9 4 M15 4 L20 4 L20 9 M20 15 L20 20 L15 20 M9 20 L4 20 L4 15 M12 9.5 A2.5 2.5 0 1 1 11.99 9.5 Z",
        "qr": "M4 4 L10 4 L10 10 L4 10 Z M14 4 L20 4 L20 10 L14 10 Z M4 14 L10 14 L10 20 L4 20 Z M14 14 L16 14 M18 14 L20 14 L20 16 M14 17 L14 20 L17 20 M20 19 L20 20"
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
