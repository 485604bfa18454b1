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
        "arrow_back": "M19 12 L5 12 M11 6 L5 12 L11 18",
        "chevron_right": "M9.5 6 L15.5 12 L9.5 18",
        "edit": "M4.5 19.5 L5.5 15.5 L15.5 5.5 L18.5 8.5 L8.5 18.5 Z M13.5 7.5 L16.5 10.5",
        "lock": "M6 11 L18 11 L18 20 L6 20 Z M8.5 11 L8.5 8 A3.5 3.5 0 0 1 15.5 8 L15.5 11",
        "person": "M12 4 A4 4 0 1 1 11.99 4 Z M4.5 20 A7.5 6 0 0 1 19.5 20",
        "delete": "M5 7 L19 7 M9.5 7 L9.5 4.5 L14.5 4.5 L14.5 7 M7 7 L8 20 L16 20 L17 7",
        "search": "M10.5 4 A6.5 6.5 0 1 1 10.49 4 Z M15.3 15.3 L20 20",
        "copy": "M8.5 8.5 L19 8.5 L19 19 L8.5 19 Z M5 15.5 L5 5 L15.5 5",
        "palette": "M12 3.5 A8.5 8.5 0 1 0 12 20.5 C13.6 20.5 13.9 19.2 13 18.3 C12.2 17.4 12.7 16 14.1 16 L16 16 A4.5 4.5 0 0 0 20.5 11.5 C20.5 7 16.7 3.5 12 3.5 Z M7.5 11.5 L7.6 11.5 M9.8 7.6 L9.9 7.6 M14.3 7.6 L14.4 7.6",
        "group": "M9 5 A3.5 3.5 0 1 1 8.99 5 Z M2.5 19.5 A6.5 5.5 0 0 1 15.5 19.5 M15.5 5.2 A3.2 3.2 0 0 1 15.5 11.6 M17.5 14.2 A5.5 5 0 0 1 21.5 19.5",
        "share": "M18 3.5 A2.5 2.5 0 1 1 17.99 3.5 Z M6 9.5 A2.5 2.5 0 1 1 5.99 9.5 Z M18 15.5 A2.5 2.5 0 1 1 17.99 15.5 Z M8.2 10.8 L15.8 6.7 M8.2 13.2 L15.8 17.3",
        "badge": "M3.5 6 L20.5 6 L20.5 19 L3.5 19 Z M9.5 6 L9.5 3.5 L14.5 3.5 L14.5 6 M8.5 10.5 A2 2 0 1 1 8.49 10.5 Z M5.5 16.5 A3 2.5 0 0 1 11.5 16.5 M14 11 L18 11 M14 14.5 L18 14.5",
        "focus": "M4 9 L4 4 L9 4 M15 4 L20 4 L20 9 M20 15 L20 20 L15 20 M9 20 L4 20 L4 15 M12 9.5 A2.5 2.5 0 1 1 11.99 9.5 Z",
        "qr": "M4 4 L10 4 L10 10 L4 10 Z M14 4 L20 4 L20 10 L14 10 Z M4 14 L10 14 L10 20 L4 20 Z M14 14 L16 14 M18 14 L20 14 L20 16 M14 17 L14 20 L17 20 M20 19 L20 20",
        "forum": "M4 5 L15 5 L15 13 L8 13 L4 16.5 Z M18 9 L20 9 L20 19.5 L16.5 17 L9 17 L9 15.5",
        "mark_chat_unread": "M13 5 L4 5 L4 19.5 L8 16 L19 16 L19 11 M18.5 3 A2.5 2.5 0 1 1 18.49 3 Z",
        "groups": "M12 6 A3 3 0 1 1 11.99 6 Z M6.5 19 A5.5 5 0 0 1 17.5 19 M5.5 7.5 A2.3 2.3 0 1 1 5.49 7.5 Z M18.5 7.5 A2.3 2.3 0 1 1 18.49 7.5 Z M2 17.5 A4 3.5 0 0 1 5 14 M22 17.5 A4 3.5 0 0 0 19 14",
        "auto_awesome": "M10 4 L11.6 9.4 L17 11 L11.6 12.6 L10 18 L8.4 12.6 L3 11 L8.4 9.4 Z M18 3 L18.8 5.2 L21 6 L18.8 6.8 L18 9 L17.2 6.8 L15 6 L17.2 5.2 Z M17.5 15 L18.2 16.8 L20 17.5 L18.2 18.2 L17.5 20 L16.8 18.2 L15 17.5 L16.8 16.8 Z",
        "bolt": "M13.5 3 L5.5 13.5 L11.5 13.5 L10.5 21 L18.5 10.5 L12.5 10.5 Z",
        "star": "M12 3.5 L14.6 9 L20.5 9.6 L16 13.6 L17.3 19.5 L12 16.5 L6.7 19.5 L8 13.6 L3.5 9.6 L9.4 9 Z",
        "circles": "M9 5.5 A3.5 3.5 0 1 1 8.99 5.5 Z M15 5.5 A3.5 3.5 0 1 1 14.99 5.5 Z M12 11 A3.5 3.5 0 1 1 11.99 11 Z",
        "archive": "M4 5 L20 5 L20 9 L4 9 Z M5.5 9 L5.5 19 L18.5 19 L18.5 9 M10 13 L14 13",
        "block": "M12 3 A9 9 0 1 1 11.99 3 Z M5.6 5.6 L18.4 18.4",
        "search_off": "M10.5 4 A6.5 6.5 0 1 1 10.49 4 Z M15.3 15.3 L20 20 M8.3 8.3 L12.7 12.7 M12.7 8.3 L8.3 12.7",
        "notifications_off": "M6.5 16.5 L6.5 11 A5.5 5.5 0 0 1 15.9 7.1 M17.5 11 L17.5 16.5 L19 18 L5 18 L6.5 16.5 M10 20.5 L14 20.5 M4 4 L20 20",
        "add_comment": "M4 5 L20 5 L20 16 L8 16 L4 19.5 Z M12 7.5 L12 13.5 M9 10.5 L15 10.5",
        "group_add": "M9 5 A3.5 3.5 0 1 1 8.99 5 Z M2.5 19.5 A6.5 5.5 0 0 1 15.5 19.5 M19 7 L19 13 M16 10 L22 10",
        "person_add": "M10 4 A4 4 0 1 1 9.99 4 Z M2.5 20 A7.5 6 0 0 1 17.5 20 M19 8 L19 14 M16 11 L22 11",
        "bug_report": "M8 9 A4 4 0 0 1 16 9 L16 15 A4 4 0 0 1 8 15 Z M12 11 L12 19 M8 12 L4 12 M16 12 L20 12 M8 16 L4.5 18 M16 16 L19.5 18 M8.5 8 L5 5.5 M15.5 8 L19 5.5",
        "delete_forever": "M5 7 L19 7 M9.5 7 L9.5 4.5 L14.5 4.5 L14.5 7 M7 7 L8 20 L16 20 L17 7 M10 11 L14 16 M14 11 L10 16",
        "filter_alt": "M4 5 L20 5 L14 12.5 L14 19 L10 17 L10 12.5 Z",
        "filter_list": "M4 7 L20 7 M7 12 L17 12 M10 17 L14 17",
        "unarchive": "M4 5 L20 5 L20 9 L4 9 Z M5.5 9 L5.5 19 L18.5 19 L18.5 9 M12 17 L12 11.5 M9.5 14 L12 11.5 L14.5 14",
        "lock_open": "M6 11 L18 11 L18 20 L6 20 Z M8.5 11 L8.5 8 A3.5 3.5 0 0 1 15.3 6.8",
        "phone": "M6.5 3.5 L9.5 3.5 L11 8 L8.8 9.6 A11 11 0 0 0 14.4 15.2 L16 13 L20.5 14.5 L20.5 17.5 A2 2 0 0 1 18.5 19.5 A15 15 0 0 1 4.5 5.5 A2 2 0 0 1 6.5 3.5 Z",
        "videocam": "M3.5 7 L15 7 L15 17 L3.5 17 Z M15 10.5 L20.5 7.5 L20.5 16.5 L15 13.5",
        "currency_rupee": "M6.5 4.5 L17.5 4.5 M6.5 9 L17.5 9 M9 4.5 C14 4.5 14 13.5 9 13.5 L6.5 13.5 L15 20",
        "open_in_new": "M11 5 L5 5 L5 19 L19 19 L19 13 M14 4.5 L19.5 4.5 L19.5 10 M19.5 4.5 L11.5 12.5",
        "visibility": "M2.5 12 C5 7.5 8.5 5.5 12 5.5 C15.5 5.5 19 7.5 21.5 12 C19 16.5 15.5 18.5 12 18.5 C8.5 18.5 5 16.5 2.5 12 Z M12 9 A3 3 0 1 1 11.99 9 Z",
        "visibility_off": "M2.5 12 C5 7.5 8.5 5.5 12 5.5 C15.5 5.5 19 7.5 21.5 12 C19 16.5 15.5 18.5 12 18.5 C8.5 18.5 5 16.5 2.5 12 Z M4 4 L20 20",
        "schedule": "M12 3 A9 9 0 1 1 11.99 3 Z M12 7 L12 12 L15.5 14",
        // The account-control screens: shields, devices and their locks.
        "shield": "M12 3 L19.5 6 L19.5 11.5 C19.5 16 16.5 19.5 12 21 C7.5 19.5 4.5 16 4.5 11.5 L4.5 6 Z",
        "gpp_bad": "M12 3 L19.5 6 L19.5 11.5 C19.5 16 16.5 19.5 12 21 C7.5 19.5 4.5 16 4.5 11.5 L4.5 6 Z M9.5 9.5 L14.5 14.5 M14.5 9.5 L9.5 14.5",
        "verified_user": "M12 3 L19.5 6 L19.5 11.5 C19.5 16 16.5 19.5 12 21 C7.5 19.5 4.5 16 4.5 11.5 L4.5 6 Z M8.5 12 L11 14.5 L15.5 9.5",
        "smartphone": "M7.5 3 L16.5 3 L16.5 21 L7.5 21 Z M11 18 L13 18",
        "devices": "M3 6 L15 6 L15 15 L3 15 Z M1.5 18 L16.5 18 M17.5 9 L22 9 L22 18 L17.5 18 Z",
        "phonelink_lock": "M7.5 3 L16.5 3 L16.5 21 L7.5 21 Z M9.5 12 L14.5 12 L14.5 16.5 L9.5 16.5 Z M10.5 12 L10.5 10.5 A1.5 1.5 0 0 1 13.5 10.5 L13.5 12",
        "phonelink_erase": "M7.5 3 L16.5 3 L16.5 21 L7.5 21 Z M10 10 L14 14 M14 10 L10 14",
        "link_off": "M9 7 L7 7 A5 5 0 0 0 7 17 L9 17 M15 7 L17 7 A5 5 0 0 1 17 17 L15 17 M4 4 L20 20",
        "pin": "M3 8 L21 8 L21 16 L3 16 Z M7 12 L7 12.1 M12 12 L12 12.1 M17 12 L17 12.1",
        "lock_clock": "M5 11 L15 11 L15 20 L5 20 Z M7.5 11 L7.5 8 A2.5 2.5 0 0 1 12.5 8 L12.5 11 M18 13 A4 4 0 1 1 17.99 13 Z M18 15 L18 17 L19.5 18",
        // The backup screens: places and their states.
        "cloud": "M7 18.5 A4.5 4.5 0 0 1 6.6 9.5 A6 6 0 0 1 18 10.5 A4 4 0 0 1 17.5 18.5 Z",
        "cloud_done": "M7 18.5 A4.5 4.5 0 0 1 6.6 9.5 A6 6 0 0 1 18 10.5 A4 4 0 0 1 17.5 18.5 Z M9 14 L11 16 L15 12",
        "cloud_sync": "M7 18.5 A4.5 4.5 0 0 1 6.6 9.5 A6 6 0 0 1 18 10.5 A4 4 0 0 1 17.5 18.5 Z M9.5 13 A2.6 2.6 0 0 1 14.3 12 M14.5 15 A2.6 2.6 0 0 1 9.7 16",
        "add_to_drive": "M8.5 4 L15.5 4 L21 13.5 L17.5 19.5 L6.5 19.5 L3 13.5 Z M8.5 4 L14 13.5 M21 13.5 L10 13.5 M6.5 19.5 L12 10",
        "folder": "M3.5 6 L9.5 6 L11.5 8 L20.5 8 L20.5 18.5 L3.5 18.5 Z",
        "dns": "M4 4.5 L20 4.5 L20 10.5 L4 10.5 Z M4 13.5 L20 13.5 L20 19.5 L4 19.5 Z M7.5 7.5 L7.6 7.5 M7.5 16.5 L7.6 16.5",
        "mail_outline": "M3.5 6 L20.5 6 L20.5 18 L3.5 18 Z M3.5 6.5 L12 12.5 L20.5 6.5",
        "backup": "M7 18.5 A4.5 4.5 0 0 1 6.6 9.5 A6 6 0 0 1 18 10.5 A4 4 0 0 1 17.5 18.5 Z M12 16 L12 11 M9.5 13.2 L12 10.8 L14.5 13.2",
        "fingerprint": "M6.5 7 A7.5 7.5 0 0 1 17.5 7 M5 12 A7 7 0 0 1 19 12 L19 14 M8 20 A9 9 0 0 1 7.5 12 A4.5 4.5 0 0 1 16.5 12 L16.5 15 M12 12 L12 15.5 A5 5 0 0 0 14 20",
        "refresh": "M19 12 A7 7 0 1 1 16.9 7 M17.5 3.5 L17.5 7.5 L13.5 7.5",
        // Devices together: the history moving between two of them.
        "laptop": "M5 5 L19 5 L19 15 L5 15 Z M2.5 18.5 L21.5 18.5",
        "phonelink": "M9 3 L17 3 L17 19 L9 19 Z M2 8 L6 8 L6 15 L2 15 Z M12 16 L14 16",
        "install_mobile": "M7.5 3 L16.5 3 L16.5 21 L7.5 21 Z M12 7 L12 14 M9 11 L12 14 L15 11",
        "sync": "M5 12 A7 7 0 0 1 17 7 M17.5 3.5 L17.5 7.5 L13.5 7.5 M19 12 A7 7 0 0 1 7 17 M6.5 20.5 L6.5 16.5 L10.5 16.5"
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
