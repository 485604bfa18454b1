import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// In place of the composer area while the peer is blocked: the notice and
// a way to unblock.
Rectangle {
    id: bar

    property ConversationController controller
    // The system's bottom inset, kept clear.
    property real bottomInset: 0

    objectName: "blocked-bar"
    width: parent ? parent.width : 360
    implicitHeight: Math.max(text.implicitHeight, unblock.height) + 24 + bottomInset
    color: KitTokens.tokens.page

    BannerFacts {
        id: facts
        controller: bar.controller
    }

    Rectangle {
        width: parent.width
        height: 1
        color: KitTokens.tokens.border
    }

    ChatIcon {
        id: glyph
        x: 16
        y: 12 + (unblock.height - height) / 2
        name: "block"
        size: 20
        color: KitTokens.tokens.danger
    }

    L.Text {
        id: text
        anchors { left: glyph.right; leftMargin: 10; right: unblock.left; rightMargin: 10 }
        y: 12 + (unblock.height - height) / 2
        english: "You blocked this :Handle. You won’t receive their messages."
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: KitTokens.tokens.ink
    }

    GradientMiniButton {
        id: unblock
        objectName: "blocked-unblock"
        anchors { right: parent.right; rightMargin: 16 }
        y: 12
        label: "Unblock"
        icon: "lock_open"
        onClicked: facts.unblock()
    }
}
