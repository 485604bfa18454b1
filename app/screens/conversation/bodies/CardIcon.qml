import QtQuick
import QtQuick.Shapes

// The line icons of the card bodies, drawn from path data on a 24 px grid.
Item {
    id: icon

    property string name
    property color color: "white"
    property real size: 30

    readonly property var paths: ({
        "description": "M6 3 L14 3 L19 8 L19 21 L6 21 Z M14 3 L14 8 L19 8 M9 12.5 L16 12.5 M9 16.5 L16 16.5",
        "cloud_off": "M7 18 A4 4 0 0 1 6.5 10 A6 6 0 0 1 17.5 9 A4.5 4.5 0 0 1 18 18 Z M4 4 L20 20",
        "download": "M12 4 L12 15 M7 10.5 L12 15.5 L17 10.5 M5 19.5 L19 19.5",
        "downloading": "M12 3 A9 9 0 1 1 3.5 9 M12 7.5 L12 15 M8.5 11.5 L12 15 L15.5 11.5",
        "location_on": "M12 21 C8 16 5.5 12.5 5.5 9.5 A6.5 6.5 0 0 1 18.5 9.5 C18.5 12.5 16 16 12 21 Z M12 7 A2.5 2.5 0 1 1 11.99 7 Z",
        "share_location": "M12 19 C9 15.5 7.5 13 7.5 11 A4.5 4.5 0 0 1 16.5 11 C16.5 13 15 15.5 12 19 Z M4.5 7 A9 9 0 0 1 19.5 7 M3 21 L21 21",
        "poll": "M4 4 L20 4 L20 20 L4 20 Z M8 16 L8 12 M12 16 L12 8 M16 16 L16 13",
        "account_circle": "M12 3 A9 9 0 1 1 11.99 3 Z M12 7 A3 3 0 1 1 11.99 7 Z M6.5 18 A6.5 5 0 0 1 17.5 18",
        "radio_unchecked": "M12 3.5 A8.5 8.5 0 1 1 11.99 3.5 Z",
        "check_circle": "M12 3 A9 9 0 1 1 11.99 3 Z M7.8 12.2 L10.6 15 L16.4 9.2",
        "visibility_off": "M3 12 C6 7 9 5.5 12 5.5 C15 5.5 18 7 21 12 C18 17 15 18.5 12 18.5 C9 18.5 6 17 3 12 Z M4 4 L20 20",
        "broken_image": "M4 4 L20 4 L20 13 L17 10 L13 14 L9 10 L4 15 Z M4 18 L9 13 L13 17 L17 13 L20 16 L20 20 L4 20 Z"
    })

    implicitWidth: size
    implicitHeight: size

    Shape {
        width: 24
        height: 24
        antialiasing: true
        scale: icon.size / 24
        transformOrigin: Item.TopLeft
        ShapePath {
            strokeColor: icon.color
            strokeWidth: 1.8
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.paths[icon.name] || "" }
        }
    }
}
