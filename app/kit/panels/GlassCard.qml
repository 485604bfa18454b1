import QtQuick
import Velkani.Theme
import Velkani.Kit

// The card surface: the tokens' surface, a 1.25 px edge in the tint (none
// without one), the content padded inside, and in light themes a shadow.
Item {
    id: card

    default property alias content: inner.data
    property real padding: 12
    property real radius: 12
    property color tint: "transparent"
    property bool raised: false
    readonly property real edge: 1.25

    implicitWidth: inner.childrenRect.width + 2 * (padding + edge)
    implicitHeight: inner.childrenRect.height + 2 * (padding + edge)

    CardShadow {
        anchors.fill: parent
        visible: !Theme.dark
        radius: card.radius + card.edge
        color: KitTokens.tokens.shadow
        offsetY: card.raised ? 9 : 6
        blur: card.raised ? 24 : 14
    }

    Rectangle {
        objectName: "glass-card-body"
        anchors.fill: parent
        // The edge counts in the outer radius even when it is transparent.
        radius: card.radius + card.edge
        color: KitTokens.tokens.surface
        border.width: card.edge
        border.color: Qt.rgba(card.tint.r, card.tint.g, card.tint.b, card.tint.a * (Theme.dark ? 0.55 : 0.5))
    }

    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: card.edge + card.padding
    }
}
