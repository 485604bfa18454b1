import QtQuick
import QtQuick.Shapes
import Velkani.Kit
import Velkani.Screens

// The contact page's icons: the conversation's and the kit's line icons
// plus a few of its own, on the same 24 px grid; `filled` fills the outline
// in the icon's colour (lighter where strokes inside must stay readable).
Item {
    id: icon

    property string name
    property color color: "white"
    property real size: 24
    property bool filled: false

    readonly property var paths: ({
        "verified_user": "M12 3 L19 6 L19 11.5 C19 16 16 19.5 12 21 C8 19.5 5 16 5 11.5 L5 6 Z M9 12 L11 14 L15 9.5",
        "music_note": "M9 15 A2.5 2.5 0 1 1 8.99 15 Z M11.5 17.5 L11.5 4.5 L18 3.5 L18 7.5 L11.5 8.5",
        "edit_note": "M4 6 L15 6 M4 10 L15 10 M4 14 L9 14 M12 20 L12.6 17.4 L18.8 11.2 L21 13.4 L14.8 19.6 Z",
        "visibility": "M2.5 12 C5 7.5 8.5 5.5 12 5.5 C15.5 5.5 19 7.5 21.5 12 C19 16.5 15.5 18.5 12 18.5 C8.5 18.5 5 16.5 2.5 12 Z M12 9 A3 3 0 1 1 11.99 9 Z",
        "workspaces": "M12 3.5 A3.5 3.5 0 1 1 11.99 3.5 Z M7 12.5 A3.5 3.5 0 1 1 6.99 12.5 Z M17 12.5 A3.5 3.5 0 1 1 16.99 12.5 Z",
        "flag": "M5.5 21 L5.5 4 M5.5 4.5 L18 4.5 L15.5 8.5 L18 12.5 L5.5 12.5"
    })
    readonly property string path: paths[name] || chatIcons.paths[name] || kitIcons.paths[name] || ""
    // A star has no inner strokes and fills solid.
    readonly property color fill: !filled ? "transparent"
        : name === "star" ? color : Qt.rgba(color.r, color.g, color.b, 0.3)

    implicitWidth: size
    implicitHeight: size

    ChatIcon { id: chatIcons; visible: false }
    KitIcon { id: kitIcons; visible: false }

    Shape {
        width: 24
        height: 24
        scale: icon.size / 24
        transformOrigin: Item.TopLeft
        antialiasing: true

        ShapePath {
            strokeColor: icon.color
            strokeWidth: 2
            fillColor: icon.fill
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.path }
        }
    }
}
