import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit

// A route of the kit: a popup over the whole window on its root overlay,
// with the route's panel centred on a barrier, that reports once the value
// it was closed with (undefined when it was dismissed). The barrier is
// black at 80 %, clear when the route was opened from inside a desktop
// panel; a click on it (not on the route's panel, which the barrier lies
// under) closes a dismissible route. The barrier is the
// route's own rather than the overlay's modal dimmer, so the notice, which
// stands above every route in the same overlay, still takes its taps.
Popup {
    id: route

    default property alias stageData: stage.data
    property bool insidePanel: false
    property bool dismissible: true
    property var result: undefined
    readonly property RouteResult outcome: RouteResult {}
    // Taps on the route reach nothing beneath it.
    readonly property RouteInputShield inputShield: RouteInputShield {
        content: stage
        active: route.opened
    }

    signal finished(var value)

    function finish(value) {
        result = value
        close()
    }

    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: false
    dim: false
    focus: true
    padding: 0
    background: null
    enter: null
    exit: null
    closePolicy: dismissible ? Popup.CloseOnEscape : Popup.NoAutoClose

    contentItem: FocusScope {
        id: stage
        readonly property QtObject velkaniRoute: route

        focus: true
        // A route that must be answered keeps Escape from the window-wide
        // shortcuts of the layers under it.
        Keys.onShortcutOverride: event => event.accepted = !route.dismissible && event.key === Qt.Key_Escape

        Rectangle {
            id: barrier
            objectName: "route-barrier"
            anchors.fill: parent
            color: route.insidePanel ? "transparent" : "#CC000000"

            // Nothing under the route takes input while it is open.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                hoverEnabled: true
                onWheel: wheel => wheel.accepted = true
                // Clicks on the panel's own background fall through to here.
                onClicked: mouse => {
                    if (route.dismissible && stage.childAt(mouse.x, mouse.y) === barrier)
                        route.finish(undefined)
                }
            }
        }
    }

    onClosed: {
        outcome.report(result)
        finished(result)
    }
}
