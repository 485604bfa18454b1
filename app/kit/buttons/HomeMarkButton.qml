import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Kit
import Velkani.State

// Back to the home shell: pops the root navigator to its first route, then
// asks the state for the Chats tab.
ToolButton {
    id: home

    property QtObject appState: AppScope.state
    property StackView navigator

    objectName: "home-mark"
    width: 40
    height: 40
    ToolTip.visible: hovered
    ToolTip.text: L.Lang.translate("Home", L.Lang.revision)
    contentItem: Item {
        VelkaniLogo { anchors.centerIn: parent; size: 30 }
    }
    // An ink that shows only under the pointer, not the style's grey box.
    background: Rectangle {
        radius: height / 2
        color: KitTokens.tokens.ink
        opacity: home.down ? 0.12 : home.hovered ? 0.06 : 0
    }

    function goHome() {
        const state = appState
        if (navigator)
            navigator.pop(null)
        if (state)
            state.goHome()
    }

    onClicked: goHome()
}
