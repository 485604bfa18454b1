import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit

// A page written for a page stack (it closes itself by popping and may push
// further pages) shown as a centred desktop sheet panel: the panel carries a
// stack of its own with the page on top of an empty base, so pages pushed
// from it stay inside, and once the page pops off the panel closes. As tall
// as the page's own height when it has one, else the panel's maximum height;
// exactly the panel size when opened from inside another panel.
DesktopRoute {
    id: route

    property Component page
    property var pageProperties: ({})
    readonly property size panel: KitScopes.panelSize(parent ? parent.width : 0, parent ? parent.height : 0)
    readonly property alias stack: stack
    // The page reached the top of the panel's stack at least once.
    property bool pageShown: false

    // A page that popped itself before the panel opened.
    onOpened: if (stack.depth < 2) finish(undefined)

    CornerCloseFrame {
        anchors.centerIn: parent
        alwaysShow: true
        closeHandler: () => route.finish(undefined)

        ChromeSurface {
            objectName: "desktop-sheet"
            readonly property bool velkaniPopupTokens: true
            readonly property real natural: stack.currentItem && stack.depth > 1 ? stack.currentItem.implicitHeight : 0
            width: route.panel.width
            height: route.insidePanel || natural <= 0 ? route.panel.height : Math.min(route.panel.height, natural)

            FocusScope {
                anchors.fill: parent
                focus: true

                StackView {
                    id: stack
                    objectName: "desktop-sheet-nav"
                    anchors.fill: parent
                    focus: true
                    initialItem: Item {}
                    // The page popped itself (or a page under it was reached
                    // by popping everything): the sheet is done.
                    onDepthChanged: {
                        if (depth > 1)
                            route.pageShown = true
                        else if (route.pageShown && route.opened)
                            route.finish(undefined)
                    }
                    Component.onCompleted: push(route.page, route.pageProperties, StackView.Immediate)
                }
            }
        }
    }
}
