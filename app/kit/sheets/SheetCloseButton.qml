import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n
import Velkani.Kit

// The round close button. Inside a panel's corner-close frame it hands
// `handler` to the frame's corner button and leaves a 44 by 24 px
// placeholder; elsewhere it draws the full button. Without a handler it
// closes the route that holds it.
Item {
    id: button

    property var handler: null
    // The frame's own corner button, which never claims.
    property bool corner: false
    property SheetCloseClaim claim: null

    function press() {
        if (typeof handler === "function") {
            handler()
            return
        }
        const route = KitScopes.routeOf(button)
        if (route)
            route.finish(undefined)
    }

    function claimCorner() {
        if (corner)
            return
        const found = KitScopes.closeClaimAbove(button)
        if (found) {
            claim = found
            found.claim(handler)
        }
    }

    implicitWidth: 44
    implicitHeight: claim ? 24 : 44

    Component.onCompleted: claimCorner()
    onParentChanged: claimCorner()
    onHandlerChanged: if (claim) claim.claim(handler)

    Item {
        objectName: "close-placeholder"
        visible: button.claim !== null
        width: 44
        height: 24
    }

    Rectangle {
        objectName: "close-button"
        visible: button.claim === null
        width: 44
        height: 44
        radius: 22
        color: Theme.chrome.popupFill
        border.width: 2
        border.color: Theme.chrome.popupEdge

        Accessible.role: Accessible.Button
        Accessible.name: Lang.translate("Close", Lang.revision)
        ToolTip.visible: area.containsMouse
        ToolTip.delay: 600
        ToolTip.text: Lang.translate("Close", Lang.revision)

        KitIcon {
            anchors.centerIn: parent
            name: "close"
            size: 24
            color: Theme.chrome.popupTitle
        }

        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: button.press()
        }
    }
}
