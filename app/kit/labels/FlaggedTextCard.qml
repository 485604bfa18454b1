import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// Stands in for a received text that the on-device abuse check flagged,
// until the user chooses to view it. `onReveal` is required; without
// `onMute` only "View anyway" is offered.
Column {
    id: card

    property color colour: KitTokens.tokens.ink
    property var onReveal
    property var onMute: null

    readonly property string deviceWord: L.Lang.translate("device", L.Lang.revision)

    objectName: "flagged-card"
    spacing: 8

    Row {
        spacing: 8

        GradientIcon { id: shield; name: "lock"; size: 20; anchors.verticalCenter: parent.verticalCenter }
        L.Text {
            objectName: "flagged-title"
            width: Math.min(implicitWidth, card.width - shield.width - 8)
            anchors.verticalCenter: parent.verticalCenter
            english: "May contain abusive content"
            wrapMode: Text.Wrap
            font.pixelSize: 14
            font.weight: Font.Bold
            color: card.colour
        }
    }

    L.Text {
        objectName: "flagged-note"
        x: shield.width + 8
        width: Math.max(0, card.width - x)
        english: "Checked on this device only — nothing left your " + card.deviceWord + "."
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: KitTokens.tokens.muted
    }

    Flow {
        width: card.width
        spacing: 8

        VelkaniCapsule {
            objectName: "flagged-view"
            label: "View anyway"
            icon: "lock_open"
            compact: true
            // Scaled down, never cut, when the card is narrower than the pill.
            scale: card.width > 0 ? Math.min(1, card.width / implicitWidth) : 1
            transformOrigin: Item.Left
            onTapped: card.onReveal()
        }
        VelkaniCapsule {
            objectName: "flagged-mute"
            visible: typeof card.onMute === "function"
            label: "Don't warn in this chat"
            icon: "notifications_off"
            compact: true
            scale: card.width > 0 ? Math.min(1, card.width / implicitWidth) : 1
            transformOrigin: Item.Left
            onTapped: card.onMute()
        }
    }
}
