import QtQuick
import Velkani.Kit

// The chrome-styled dialog frame: a box 18 px from the window's sides and
// 40 px from its top and bottom, at most 560 px wide, centred. The content
// sits on a chrome panel inside it; the corner close button takes the box's
// top and right 16 px.
DesktopRoute {
    id: route

    property Component content

    readonly property real boxWidth: Math.min(560, (parent ? parent.width : 0) - 36)
    readonly property real boxHeight: (parent ? parent.height : 0) - 80

    Item {
        objectName: "chrome-dialog-box"
        anchors.centerIn: parent
        width: route.boxWidth
        height: Math.min(route.boxHeight, 16 + (body.item ? body.item.implicitHeight : 0))

        CornerCloseFrame {
            x: -16
            y: 0
            alwaysShow: true

            ChromeSurface {
                objectName: "chrome-dialog"
                // The dialog's content follows the popup's colours.
                readonly property bool velkaniPopupTokens: true
                width: route.boxWidth - 16
                height: Math.min(route.boxHeight, 16 + (body.item ? body.item.implicitHeight : 0)) - 16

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
