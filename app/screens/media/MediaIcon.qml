import QtQuick
import QtQuick.Shapes

// The line icons of the media viewers and players, drawn from path data on
// a 24 px grid like the kit's icons.
Item {
    id: icon

    property string name
    property color color: "white"
    property real size: 24
    property bool filled: name === "play" || name === "pause" || name === "more_vert"

    readonly property var paths: ({
        "play": "M8 5 L19 12 L8 19 Z",
        "pause": "M7 5 L10 5 L10 19 L7 19 Z M14 5 L17 5 L17 19 L14 19 Z",
        "more_vert": "M11 4 L13 4 L13 6 L11 6 Z M11 11 L13 11 L13 13 L11 13 Z M11 18 L13 18 L13 20 L11 20 Z",
        "info": "M12 3 A9 9 0 1 1 11.99 3 Z M12 11 L12 17 M12 7.5 L12 8",
        "chevron_left": "M15 5 L8 12 L15 19",
        "chevron_right": "M9 5 L16 12 L9 19",
        "speaker": "M4 9 L8 9 L13 5 L13 19 L8 15 L4 15 Z M16 9 A4 4 0 0 1 16 15",
        "broken_image": "M4 4 L20 4 L20 13 L16 10 L12 14 L8 11 L4 15 Z M4 18 L8 15 L12 18 L16 14 L20 17 L20 20 L4 20 Z",
        "replay": "M5.5 12 A6.5 6.5 0 1 0 7.4 7.4 M7 3.5 L7 7.8 L11.3 7.8",
        "portrait": "M5 3.5 L19 3.5 L19 20.5 L5 20.5 Z M12 7.5 A2.8 2.8 0 1 1 11.99 7.5 Z M7.5 17.5 A4.5 3.5 0 0 1 16.5 17.5",
        "cloud_off": "M3 3 L21 21 M7 10 A5 5 0 0 0 7 19 L17 19 M11 6 A6 6 0 0 1 19 11 A4 4 0 0 1 20 17"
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
