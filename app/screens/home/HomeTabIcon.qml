import QtQuick
import QtQuick.Shapes

// The icon of a home tab on a 24 px grid, outlined or (when selected) filled:
// chat bubble, phone, sound wave, storage, settings.
Item {
    id: icon

    property int index
    property bool filled: false
    property color color: "white"
    property real size: 24

    // One outline per tab; the sound wave has no filled form.
    readonly property var paths: [
        "M4 5.5 L20 5.5 L20 16.5 L9 16.5 L5 20 L5 16.5 L4 16.5 Z",
        "M6.5 3.5 L9.5 3.5 L11 8 L9 9.5 C10 12 12 14 14.5 15 L16 13 L20.5 14.5 L20.5 17.5 C20.5 19 19 20.5 17.5 20.5 C10 20 4 14 3.5 6.5 C3.5 5 5 3.5 6.5 3.5 Z",
        "M4 10 L4 14 M8 6 L8 18 M12 3 L12 21 M16 7 L16 17 M20 10 L20 14",
        "M4 4.5 L20 4.5 L20 10 L4 10 Z M4 14 L20 14 L20 19.5 L4 19.5 Z M7 7.25 L7.1 7.25 M7 16.75 L7.1 16.75",
        "M12 8.5 A3.5 3.5 0 1 1 11.99 8.5 Z M10.5 3 L13.5 3 L14 5.5 L16.3 6.8 L18.7 5.9 L20.2 8.5 L18.3 10.2 L18.3 13.8 L20.2 15.5 L18.7 18.1 L16.3 17.2 L14 18.5 L13.5 21 L10.5 21 L10 18.5 L7.7 17.2 L5.3 18.1 L3.8 15.5 L5.7 13.8 L5.7 10.2 L3.8 8.5 L5.3 5.9 L7.7 6.8 L10 5.5 Z"
    ]
    readonly property bool fills: filled && index !== 2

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
            fillColor: icon.fills ? icon.color : "transparent"
            fillRule: ShapePath.OddEvenFill
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.paths[icon.index] || "" }
        }
    }
}
