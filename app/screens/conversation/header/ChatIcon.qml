import QtQuick
import QtQuick.Shapes
import Velkani.Kit

// The kit's line icons plus the few the conversation header, menu and
// banners need that the kit does not draw; same 24 px grid and stroke.
Item {
    id: icon

    property string name
    property color color: "white"
    property real size: 24

    readonly property var paths: ({
        "more_vert": "M12 5 L12 5.1 M12 12 L12 12.1 M12 19 L12 19.1",
        "chevron_left": "M14.5 6 L8.5 12 L14.5 18",
        "timer": "M12 5.5 A7.5 7.5 0 1 1 11.99 5.5 Z M12 9 L12 13 L14.5 15 M10 2.5 L14 2.5",
        "shield": "M12 3 L19 6 L19 11.5 C19 16 16 19.5 12 21 C8 19.5 5 16 5 11.5 L5 6 Z",
        "shield_filled": "M12 3 L19 6 L19 11.5 C19 16 16 19.5 12 21 C8 19.5 5 16 5 11.5 L5 6 Z M9 12 L11 14 L15 9.5",
        "calendar": "M4.5 6 L19.5 6 L19.5 20 L4.5 20 Z M4.5 10 L19.5 10 M8.5 3.5 L8.5 7.5 M15.5 3.5 L15.5 7.5",
        "data": "M5 19 L5 13 M10 19 L10 8 M15 19 L15 11 M20 19 L20 5",
        "notifications": "M6 17 L18 17 L16.5 15 L16.5 10.5 A4.5 4.5 0 0 0 7.5 10.5 L7.5 15 Z M10.5 20 L13.5 20",
        "logout": "M10 4.5 L5 4.5 L5 19.5 L10 19.5 M14 8 L18 12 L14 16 M18 12 L9 12",
        "cleaning": "M14 3.5 L11 11 M6 11 L16 11 L17 20 L5 20 Z M9 15 L9 20 M13 15 L13 20",
        "pin": "M9 4 L15 4 L14 10 L17 13 L7 13 L10 10 Z M12 13 L12 20",
        "chat_bubble": "M4.5 5 L19.5 5 L19.5 16 L9 16 L5 19.5 L5 16 L4.5 16 Z",
        "arrow_down": "M12 5 L12 19 M6 13 L12 19 L18 13"
    })

    implicitWidth: size
    implicitHeight: size

    KitIcon {
        visible: !(icon.name in icon.paths)
        name: icon.name
        color: icon.color
        size: icon.size
    }

    Shape {
        visible: icon.name in icon.paths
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
