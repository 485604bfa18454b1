import QtQuick
import QtQuick.Shapes

// The line icons of the Data tab, drawn from path data on a 24 px grid like
// the kit's icons.
Item {
    id: icon

    property string name
    property color color: "white"
    property real size: 24
    property bool filled: name === "play"

    readonly property var paths: ({
        "play": "M8 5 L19 12 L8 19 Z",
        "pdf": "M6 3 L14 3 L19 8 L19 21 L6 21 Z M14 3 L14 8 L19 8 M9 13 L16 13 M9 16.5 L14 16.5",
        "text": "M6 3 L14 3 L19 8 L19 21 L6 21 Z M14 3 L14 8 L19 8 M9 12 L16 12 M9 15 L16 15 M9 18 L13 18",
        "table": "M4 5 L20 5 L20 19 L4 19 Z M4 10 L20 10 M4 14.5 L20 14.5 M10 5 L10 19",
        "slides": "M3 5 L21 5 L21 16 L3 16 Z M12 16 L12 20 M8 20 L16 20",
        "archive": "M3 6 L10 6 L12 8 L21 8 L21 19 L3 19 Z M14 10 L14 11 M14 13 L14 14 M14 16 L14 17",
        "audio": "M9 18 A2.5 2.5 0 1 1 8.99 18 M11.5 18 L11.5 5 L19 3.5 L19 15.5 M19 15.5 A2.5 2.5 0 1 1 18.99 15.5",
        "image": "M4 5 L20 5 L20 19 L4 19 Z M4 16 L9 11 L13 15 L15.5 12.5 L20 17 M15 8.5 A1.2 1.2 0 1 1 14.99 8.5",
        "film": "M4 5 L20 5 L20 19 L4 19 Z M8 5 L8 19 M16 5 L16 19 M4 9.5 L8 9.5 M4 14.5 L8 14.5 M16 9.5 L20 9.5 M16 14.5 L20 14.5",
        "file": "M6 3 L14 3 L19 8 L19 21 L6 21 Z M14 3 L14 8 L19 8",
        "link": "M10 14 L14 10 M8.5 11.5 L6.5 13.5 A3.5 3.5 0 0 0 11.5 18.5 L13.5 16.5 M15.5 12.5 L17.5 10.5 A3.5 3.5 0 0 0 12.5 5.5 L10.5 7.5",
        "share": "M18 3.5 A2.5 2.5 0 1 1 17.99 3.5 Z M6 9.5 A2.5 2.5 0 1 1 5.99 9.5 Z M18 15.5 A2.5 2.5 0 1 1 17.99 15.5 Z M8.2 10.8 L15.8 6.2 M8.2 13.2 L15.8 17.8",
        "globe": "M12 3 A9 9 0 1 1 11.99 3 Z M3 12 L21 12 M12 3 C8 7 8 17 12 21 M12 3 C16 7 16 17 12 21",
        "grid": "M4 4 L10 4 L10 10 L4 10 Z M14 4 L20 4 L20 10 L14 10 Z M4 14 L10 14 L10 20 L4 20 Z M14 14 L20 14 L20 20 L14 20 Z",
        "list": "M4 6 L20 6 M4 12 L20 12 M4 18 L20 18",
        "filter": "M4 5 L20 5 L14 12 L14 19 L10 17 L10 12 Z",
        "sort": "M7 4 L7 20 M3.5 16.5 L7 20 L10.5 16.5 M17 20 L17 4 M13.5 7.5 L17 4 L20.5 7.5",
        "more": "M12 5 L12 5.1 M12 12 L12 12.1 M12 19 L12 19.1",
        "close": "M6.5 6.5 L17.5 17.5 M17.5 6.5 L6.5 17.5",
        "rename": "M4.5 19.5 L5.5 15.5 L15.5 5.5 L18.5 8.5 L8.5 18.5 Z M13.5 7.5 L16.5 10.5",
        "forward": "M13 5 L20 12 L13 19 M20 12 L9 12 A5 5 0 0 0 4 17 L4 19",
        "delete": "M5 7 L19 7 M9.5 7 L9.5 4.5 L14.5 4.5 L14.5 7 M7 7 L8 20 L16 20 L17 7",
        "clock": "M12 3 A9 9 0 1 1 11.99 3 Z M12 7 L12 12 L15.5 14",
        "check": "M5 12.5 L10 17.5 L19 7.5",
        "bell": "M6 16 L6 11 A6 6 0 0 1 18 11 L18 16 L20 18 L4 18 Z M10 20.5 L14 20.5",
        "at": "M16 12 A4 4 0 1 1 15.99 12 M16 12 L16 13.5 A2.5 2.5 0 0 0 21 13.5 L21 12 A9 9 0 1 0 17 19.5",
        "day": "M4 6 L20 6 L20 20 L4 20 Z M4 10 L20 10 M8 3.5 L8 7 M16 3.5 L16 7 M11 14 L13 14 L13 16 L11 16 Z",
        "week": "M4 6 L20 6 L20 20 L4 20 Z M4 10 L20 10 M8 3.5 L8 7 M16 3.5 L16 7 M7 14.5 L17 14.5",
        "month": "M4 6 L20 6 L20 20 L4 20 Z M4 10 L20 10 M8 3.5 L8 7 M16 3.5 L16 7 M8 13.5 L8 13.6 M12 13.5 L12 13.6 M16 13.5 L16 13.6 M8 17 L8 17.1 M12 17 L12 17.1",
        "year": "M4 6 L20 6 L20 20 L4 20 Z M4 10 L20 10 M8 3.5 L8 7 M16 3.5 L16 7",
        "up": "M12 20 L12 4 M6 10 L12 4 L18 10",
        "down": "M12 4 L12 20 M6 14 L12 20 L18 14",
        "broken_image": "M4 4 L20 4 L20 13 L16 10 L12 14 L8 11 L4 15 Z M4 18 L8 15 L12 18 L16 14 L20 17 L20 20 L4 20 Z"
    })

    implicitWidth: size
    implicitHeight: size

    Shape {
        anchors.centerIn: parent
        width: 24
        height: 24
        scale: icon.size / 24
        ShapePath {
            strokeColor: icon.filled ? "transparent" : icon.color
            strokeWidth: 2
            fillColor: icon.filled ? icon.color : "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.paths[icon.name] || "" }
        }
    }
}
