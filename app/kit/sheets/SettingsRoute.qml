import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit

// A settings page as a desktop panel of the full panel size with a page
// stack of its own: pages pushed from inside stay in the panel, and the
// corner button closes the whole panel unless an inner close button claimed
// it with a handler.
DesktopRoute {
    id: route

    property Component page
    readonly property size panel: KitScopes.panelSize(parent ? parent.width : 0, parent ? parent.height : 0)

    CornerCloseFrame {
        anchors.centerIn: parent
        alwaysShow: true
        closeHandler: () => route.finish(undefined)

        ChromeSurface {
            objectName: "desktop-popup"
            width: route.panel.width
            height: route.panel.height

            FocusScope {
                anchors.fill: parent
                focus: true

                StackView {
                    objectName: "desktop-popup-nav"
                    anchors.fill: parent
                    // Pages waiting beside the panel while another slides in stay hidden.
                    clip: true
                    focus: true
                    initialItem: route.page
                }
            }
        }
    }
}
