import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit
import Velkani.L10n as L

// After an identity was restored without a backup: why the list is empty,
// and a close button that dismisses the card for good.
GlassCard {
    id: card

    signal dismissed()

    objectName: "restore-notice-card"
    width: parent ? parent.width : implicitWidth

    Row {
        width: card.width - 2 * (card.padding + card.edge)
        spacing: 12

        Rectangle {
            width: 4
            height: 86
            radius: 2
            gradient: LivingGradient {}
        }

        Column {
            width: parent.width - 4 - 40 - 2 * parent.spacing
            spacing: 6

            GradientText {
                objectName: "restore-notice-title"
                width: parent.width
                english: "Welcome back — identity restored"
                wrapMode: Text.Wrap
                font.pixelSize: Math.round(15.5)
                font.weight: Font.ExtraBold
            }
            L.Text {
                width: parent.width
                english: "You started without a backup, so this list starts fresh. Chats reappear as people message you, or say hello first: add a :Handle or share your ID. A backup can still be restored from Settings → Back-Up & Storage → Back-up & Restore."
                wrapMode: Text.Wrap
                font.pixelSize: Math.round(13.5)
                lineHeight: 1.45
                color: KitTokens.tokens.ink2
            }
        }

        ToolButton {
            id: close
            objectName: "restore-notice-dismiss"
            width: 40
            height: 40
            ToolTip.visible: hovered
            ToolTip.text: L.Lang.translate("Dismiss", L.Lang.revision)
            contentItem: Item {
                KitIcon { anchors.centerIn: parent; name: "close"; size: 20; color: KitTokens.tokens.muted }
            }
            background: null
            onClicked: card.dismissed()
        }
    }
}
