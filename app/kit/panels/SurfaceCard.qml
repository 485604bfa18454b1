import QtQuick
import Velkani.Kit

// The standard card: rounded 10 px, clipping its content inside the padding.
Rectangle {
    id: card

    default property alias content: inner.data
    property real padding: 12
    property bool outlined: false
    property color fill: "transparent"

    implicitHeight: inner.childrenRect.height + 2 * padding
    radius: 10
    clip: true
    color: fill.a > 0 ? fill : Qt.rgba(KitTokens.tokens.surface.r, KitTokens.tokens.surface.g, KitTokens.tokens.surface.b, 0.9)
    border.width: outlined ? 1.25 : 1
    border.color: outlined ? Qt.rgba(KitTokens.tokens.ink2.r, KitTokens.tokens.ink2.g, KitTokens.tokens.ink2.b, 0.38)
        : KitTokens.tokens.border

    Item {
        id: inner
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        height: card.height - 2 * card.padding
    }
}
