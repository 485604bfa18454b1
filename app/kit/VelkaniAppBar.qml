import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.State
import Velkani.Kit

// The app's bar: the title and actions, and on every page pushed over the
// root navigator's first route a Home mark back to the chats. `appState` is
// the application state of AppScope (null when there is none), `navigator`
// the root navigator.
Rectangle {
    id: bar

    property Component title
    default property alias actions: given.data
    property Component bottomView
    property QtObject appState: AppScope.state
    property StackView navigator
    property color foreground: KitTokens.tokens.ink
    property real titleSpacing: 16

    readonly property bool showsMark: appState !== null && appState.onboarded === true && appState.locked !== true
        && navigator !== null && navigator.depth > 1

    implicitHeight: 56 + (bottomLoader.item ? bottomLoader.item.implicitHeight : 0)
    color: KitTokens.tokens.page

    Item {
        id: toolbar
        width: parent.width
        height: 56

        Loader {
            anchors { left: parent.left; leftMargin: bar.titleSpacing; verticalCenter: parent.verticalCenter }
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
