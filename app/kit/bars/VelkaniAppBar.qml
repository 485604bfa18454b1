import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.State
import Velkani.Kit

// The app's bar: the title and actions, and on every page pushed over the
// root navigator's first route a back arrow before the title (unless the page
// draws its own way back: `implyLeading` false) and a Home mark back to the
// chats. `appState` is the application state of AppScope (null when there is
// none), `navigator` the root navigator.
Rectangle {
    id: bar

    property Component title
    default property alias actions: given.data
    property Component bottomView
    property QtObject appState: AppScope.state
    property StackView navigator
    property color foreground: KitTokens.tokens.ink
    property real titleSpacing: 16
    property bool implyLeading: true

    // A bar on a page above the navigator's first route leads with the way back.
    readonly property bool showsBack: implyLeading && navigator !== null && navigator.depth > 1
        && !onFirstRoute(navigator.depth)
    readonly property bool showsMark: appState !== null && appState.onboarded === true && appState.locked !== true
        && navigator !== null && navigator.depth > 1

    // Whether this bar lies on the navigator's first route; `depth` only
    // makes the caller's binding follow the navigator.
    function onFirstRoute(depth) {
        const first = navigator.get(0, StackView.DontLoad)
        for (let item = bar; item; item = item.parent) {
            if (item === first)
                return true
        }
        return false
    }

    implicitHeight: 56 + (bottomLoader.item ? bottomLoader.item.implicitHeight : 0)
    color: KitTokens.tokens.page

    Item {
        id: toolbar
        width: parent.width
        height: 56

        // The leading slot is as wide as the bar is high, the arrow centred in it.
        ToolButton {
            id: back
            objectName: "app-bar-back"
            x: 8
            width: 40
            height: 40
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.showsBack
            ToolTip.visible: hovered
            ToolTip.text: L.Lang.translate("Back", L.Lang.revision)
            Accessible.name: ToolTip.text
            contentItem: Item {
                KitIcon { anchors.centerIn: parent; name: "arrow_back"; size: 24; color: bar.foreground }
            }
            background: Rectangle {
                radius: height / 2
                color: bar.foreground
                opacity: back.down ? 0.12 : back.hovered ? 0.06 : 0
            }
            onClicked: bar.navigator.pop()
        }

        Loader {
            anchors {
                left: parent.left
                leftMargin: (bar.showsBack ? 56 : 0) + bar.titleSpacing
                verticalCenter: parent.verticalCenter
            }
            sourceComponent: bar.title
        }

        Row {
            id: actionRow
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            spacing: 4

            Row {
                id: given
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
            }

            // After the given actions.
            HomeMarkButton {
                visible: bar.showsMark
                appState: bar.appState
                navigator: bar.navigator
            }
        }
    }

    Loader {
        id: bottomLoader
        y: 56
        width: parent.width
        sourceComponent: bar.bottomView
    }
}
