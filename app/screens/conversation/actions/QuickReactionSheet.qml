import QtQuick
import Velkani.Kit
import Velkani.Screens

// The quick reaction sheet: the six quick reactions and "+" for the full
// picker. It closes with the emoji, or "::more::".
Item {
    id: sheet

    property string contactId
    property string messageId

    objectName: "quick-reactions"
    width: parent ? parent.width : 360
    implicitHeight: line.height + 40

    MessageMenuFacts { id: facts }

    function finish(value) {
        KitScopes.routeOf(sheet).finish(value)
    }

    Row {
        id: line
        y: 20
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Math.max(4, (sheet.width - 40 - 7 * 48) / 6)

        Repeater {
            model: facts.quickReactions
            Item {
                required property string modelData
                required property int index
                objectName: "quick-react-" + index
                width: 48
                height: 48
                EmojiGlyph {
                    anchors.centerIn: parent
                    emoji: parent.modelData
                    size: 30
                }
                TapHandler { onTapped: sheet.finish(parent.modelData) }
            }
        }
        ReactionPlus {
            objectName: "quick-react-more"
            onTapped: sheet.finish("::more::")
        }
    }
}
