import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// The body of the chat list's notice cards: an icon beside a title and its
// sentences, and the card's actions below when it has any.
GlassCard {
    id: card

    property string icon
    property color iconColour: KitTokens.tokens.danger
    property string title
    // The body's sentences, each translated on its own, then joined.
    property var sentences: []
    property Component actions

    width: parent ? parent.width : implicitWidth

    Column {
        width: card.width - 2 * (card.padding + card.edge)
        spacing: 10

        Row {
            width: parent.width
            spacing: 12

            KitIcon {
                name: card.icon
                size: 20
                color: card.iconColour
            }

            Column {
                width: parent.width - 32
                spacing: 4

                L.Text {
                    objectName: card.objectName + "-title"
                    width: parent.width
                    english: card.title
                    wrapMode: Text.Wrap
                    font.pixelSize: 15
                    font.weight: Font.ExtraBold
                    color: KitTokens.tokens.ink
                }
                Text {
                    objectName: card.objectName + "-body"
                    width: parent.width
                    text: card.sentences.map(s => L.Lang.translate(s, L.Lang.revision)).join("")
                    wrapMode: Text.Wrap
                    lineHeight: 1.45
                    font.pixelSize: 13
                    color: KitTokens.tokens.ink2
                }
            }
        }

        Loader {
            width: parent.width
            active: card.actions !== null
            sourceComponent: card.actions
        }
    }
}
