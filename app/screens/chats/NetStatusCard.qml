import QtQuick
import Velkani.Kit
import Velkani.Screens

// What the relay link's verdict means for the user; nothing while healthy.
// A new verdict swaps the texts in place.
ChatNoticeCard {
    id: card

    // "healthy", "offline", "unreachable" or "interfered".
    property string verdict: "healthy"
    readonly property var texts: ChatCardTexts.netCard(verdict)

    objectName: "net-status-card"
    visible: texts.title !== undefined
    icon: texts.icon || ""
    iconColour: texts.tone === "danger" ? KitTokens.tokens.danger
        : texts.tone === "brand" ? KitTokens.tokens.brand : KitTokens.tokens.muted
    title: texts.title || ""
    sentences: texts.body ? [texts.body] : []
}
