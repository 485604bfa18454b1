import QtQuick
import Velkani.Theme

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
    color: fill.a > 0 ? fill : Qt.rgba(Theme.tokens.surface.r, Theme.tokens.surface.g, Theme.tokens.surface.b, 0.9)
    border.width: outlined ? 1.25 : 1
    border.color: outlined ? Qt.rgba(Theme.tokens.ink2.r, Theme.tokens.ink2.g, Theme.tokens.ink2.b, 0.38)
        : Theme.tokens.border

    Item {
        id: inner
        x: card.padding
        y: card.padding
        width: card.width - 2 * card.padding
        height: card.height - 2 * card.padding
    }
}
