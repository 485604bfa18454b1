import QtQuick
import Velkani.Kit

// The chrome-styled dialog frame: 18 px from the window's sides and 40 px
// from its top and bottom, at most 560 px wide, the content on a chrome
// panel with the corner close button.
DesktopRoute {
    id: route

    property Component content

    readonly property real frameWidth: Math.min(560, (parent ? parent.width : 0) - 36)
    readonly property real maxHeight: (parent ? parent.height : 0) - 80

    Item {
        anchors.centerIn: parent
        implicitWidth: route.frameWidth
        implicitHeight: Math.min(route.maxHeight, frame.implicitHeight - 32)

        CornerCloseFrame {
            id: frame
            x: -16
            y: -16
            alwaysShow: true

            ChromeSurface {
                objectName: "chrome-dialog"
                width: route.frameWidth - 16
                height: Math.min(route.maxHeight - 16, body.item ? body.item.implicitHeight : 0)

                Loader {
                    id: body
                    width: parent.width
                    height: parent.height
                    sourceComponent: route.content
                }
            }
        }
    }
}
