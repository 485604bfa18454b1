import QtQuick
import QtQuick.Shapes
import Velkani.Kit

// The kit's line icons plus the few the Focus menu needs that the kit does
// not draw; same 24 px grid and stroke.
Item {
    id: icon

    property string name
    property color color: "white"
    property real size: 24

    readonly property var paths: ({
        "forward": "M13 5.5 L20 12 L13 18.5 M20 12 L9 12 A5 5 0 0 0 4 17 L4 19",
        "download": "M12 4 L12 15 M7 10.5 L12 15.5 L17 10.5 M5 19.5 L19 19.5",
        "cleaning": "M14 3.5 L11 11 M6 11 L16 11 L17 20 L5 20 Z M9 15 L9 20 M13 15 L13 20",
        "delete_outline": "M5 7 L19 7 M9.5 7 L9.5 4.5 L14.5 4.5 L14.5 7 M7 7 L8 20 L16 20 L17 7 M10.5 11 L10.5 16.5 M13.5 11 L13.5 16.5"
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
