import QtQuick
import QtQuick.Shapes

// The call screens' icons, drawn from their own path data on a 24 px grid
// and scaled to `size`; the record dot and the stop square are filled.
Item {
    id: icon

    property string name
    property color color: "white"
    property real size: 24

    readonly property var paths: ({
        "mic": "M12 3 A3 3 0 0 1 15 6 L15 11 A3 3 0 0 1 9 11 L9 6 A3 3 0 0 1 12 3 Z M5.5 11 A6.5 6.5 0 0 0 18.5 11 M12 17.5 L12 21 M8.5 21 L15.5 21",
        "mic_off": "M12 3 A3 3 0 0 1 15 6 L15 11 A3 3 0 0 1 9 11 L9 6 A3 3 0 0 1 12 3 Z M5.5 11 A6.5 6.5 0 0 0 18.5 11 M12 17.5 L12 21 M8.5 21 L15.5 21 M4 4 L20 20",
        "videocam": "M3 7 L15 7 L15 17 L3 17 Z M15 10.5 L21 7 L21 17 L15 13.5",
        "videocam_off": "M3 7 L15 7 L15 17 L3 17 Z M15 10.5 L21 7 L21 17 L15 13.5 M3 3 L21 21",
        "headset": "M4 15 L4 12 A8 8 0 0 1 20 12 L20 15 M4 14 L7 14 L7 20 L4 20 Z M17 14 L20 14 L20 20 L17 20 Z",
        "volume_up": "M4 9 L8 9 L13 5 L13 19 L8 15 L4 15 Z M16 9 A4 4 0 0 1 16 15 M18.5 6 A8 8 0 0 1 18.5 18",
        "volume_down": "M5 9 L9 9 L14 5 L14 19 L9 15 L5 15 Z M17 9.5 A3.5 3.5 0 0 1 17 14.5",
        "screen_share": "M3 5 L21 5 L21 17 L3 17 Z M8 21 L16 21 M12 14 L12 8 M9 10.5 L12 7.5 L15 10.5",
        "stop_screen_share": "M3 5 L21 5 L21 17 L3 17 Z M8 21 L16 21 M9 8 L15 14 M15 8 L9 14",
        "call_end": "M3 14 C7 9.5 17 9.5 21 14 L19 16.5 L15.5 15 L15.5 12.5 C13 11.8 11 11.8 8.5 12.5 L8.5 15 L5 16.5 Z",
        "phone": "M6.5 3.5 L9.5 3.5 L11 8 L8.8 9.6 C9.8 11.8 12.2 14.2 14.4 15.2 L16 13 L20.5 14.5 L20.5 17.5 C20.5 19 19.2 20.5 17.5 20.5 C10 20 4 14 3.5 6.5 C3.5 4.8 5 3.5 6.5 3.5 Z",
        "phone_locked": "M6.5 3.5 L9.5 3.5 L11 8 L8.8 9.6 C9.8 11.8 12.2 14.2 14.4 15.2 L16 13 L20.5 14.5 L20.5 17.5 C20.5 19 19.2 20.5 17.5 20.5 C10 20 4 14 3.5 6.5 C3.5 4.8 5 3.5 6.5 3.5 Z M14 6 L21 6 L21 11 L14 11 Z M15.5 6 L15.5 4.5 A2 2 0 0 1 19.5 4.5 L19.5 6",
        "sticky_note": "M5 4 L19 4 L19 14 L14 19 L5 19 Z M14 19 L14 14 L19 14 M8 8.5 L16 8.5 M8 11.5 L13 11.5",
        "subtitles": "M3 5 L21 5 L21 19 L3 19 Z M6 15 L10 15 M12 15 L18 15 M6 11.5 L14 11.5 M16 11.5 L18 11.5",
        "summarize": "M6 3 L15 3 L19 7 L19 21 L6 21 Z M9 10 L16 10 M9 13.5 L16 13.5 M9 17 L13 17",
        "stop": "M6 6 L18 6 L18 18 L6 18 Z",
        "record": "M12 6 A6 6 0 1 1 11.99 6 Z",
        "lock": "M6 11 L18 11 L18 20 L6 20 Z M8.5 11 L8.5 8 A3.5 3.5 0 0 1 15.5 8 L15.5 11",
        "grid": "M4 4 L10 4 L10 10 L4 10 Z M14 4 L20 4 L20 10 L14 10 Z M4 14 L10 14 L10 20 L4 20 Z M14 14 L20 14 L20 20 L14 20 Z",
        "chevron_down": "M6 9 L12 15 L18 9",
        "fullscreen_exit": "M9 4 L9 9 L4 9 M15 4 L15 9 L20 9 M9 20 L9 15 L4 15 M15 20 L15 15 L20 15",
        "camera_switch": "M4 8 L7 8 L9 5.5 L15 5.5 L17 8 L20 8 L20 18 L4 18 Z M9 12.5 A3 3 0 0 1 15 12.5 M15 14 A3 3 0 0 1 9 14",
        "info": "M12 3 A9 9 0 1 1 11.99 3 Z M12 11 L12 16.5 M12 7.8 L12 8",
        "voice_off": "M12 3 A3 3 0 0 1 15 6 L15 11 A3 3 0 0 1 9 11 L9 6 A3 3 0 0 1 12 3 Z M5.5 11 A6.5 6.5 0 0 0 18.5 11 M12 17.5 L12 21 M4 4 L20 20",
        "check": "M5 12.5 L10 17.5 L19 7",
        "groups": "M9 11 A3 3 0 1 1 8.99 11 Z M3.5 19.5 A5.5 5 0 0 1 14.5 19.5 M16 6 A2.5 2.5 0 1 1 15.99 6 Z M15.5 13 A5 4.5 0 0 1 21 17.5",
        "open_in_full": "M14 4 L20 4 L20 10 M20 4 L13 11 M10 20 L4 20 L4 14 M4 20 L11 13",
        "play_circle": "M12 3 A9 9 0 1 1 11.99 3 Z M10 8.5 L15.5 12 L10 15.5 Z",
        "pause": "M8 5 L8 19 M16 5 L16 19"
    })
    readonly property bool filled: name === "record" || name === "stop"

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
