import QtQuick
import Velkani.Kit

// Places the round corner close button at the top-right of a panel. The
// button shows when `alwaysShow` is set or a close button inside the panel
// has claimed the corner; it then runs that button's handler, else
// `closeHandler`, else closes the route that holds the frame. The panel is
// padded 16 px on every side, so it stays centred.
Item {
    id: frame

    default property alias content: holder.data
    property bool alwaysShow: false
    property var closeHandler: null
    readonly property SheetCloseClaim claim: SheetCloseClaim {}

    function close() {
        if (claim.runHandler())
            return
        if (typeof closeHandler === "function") {
            closeHandler()
            return
        }
        const route = KitScopes.routeOf(frame)
        if (route)
            route.finish(undefined)
    }

    implicitWidth: holder.childrenRect.width + 32
    implicitHeight: holder.childrenRect.height + 32

    // The scope the inner close buttons claim through.
    Item {
        id: holder
        readonly property SheetCloseClaim velkaniCloseClaim: frame.claim

        x: 16
        y: 16
        width: childrenRect.width
        height: childrenRect.height
    }

    SheetCloseButton {
        objectName: "corner-close"
        anchors { top: parent.top; right: parent.right }
        corner: true
        visible: frame.alwaysShow || frame.claim.claimed
        handler: frame.close
    }
}
