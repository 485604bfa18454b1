import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Theme
import Velkani.Screens

// The actions menu of one message: the quick reactions, then one row per
// item that is switched on and applies. It closes with the row's key, or
// "react:" and the emoji; the action runs once it is closed.
Item {
    id: sheet

    property string contactId
    property string messageId

    objectName: "message-menu"
    width: parent ? parent.width : 360
    implicitHeight: Math.min(column.implicitHeight, (Window.window ? Window.window.height : 800) * 0.86)

    MessageMenuFacts {
        id: facts
        contactId: sheet.contactId
        messageId: sheet.messageId
    }

    function finish(value) {
        KitScopes.routeOf(sheet).finish(value)
    }

    Flickable {
        id: flick
        objectName: "message-menu-flick"
        anchors.fill: parent
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: sheet.width
            topPadding: 10
            bottomPadding: 8

            L.Text {
                objectName: "menu-all-off"
                visible: facts.allOff
                width: parent.width - 40
                x: 20
                english: "Every item of this menu is switched off in Settings → Experience → Message menu."
                wrapMode: Text.Wrap
                font.pointSize: 13
                color: KitTokens.tokens.muted
            }

            Item {
                visible: facts.reactions
                width: parent.width
                height: reactionRow.height + 12

                Row {
                    id: reactionRow
                    y: 6
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: Math.max(4, (sheet.width - 40 - 7 * 44) / 6)

                    Repeater {
                        model: facts.quickReactions
                        Item {
                            required property string modelData
                            required property int index
                            objectName: "menu-react-" + index
                            width: 44
                            height: 44
                            EmojiGlyph {
                                anchors.centerIn: parent
                                emoji: parent.modelData
                                size: 26
                            }
                            TapHandler { onTapped: sheet.finish("react:" + parent.modelData) }
                        }
                    }
                    ReactionPlus {
                        objectName: "menu-react-more"
                        compact: true
                        onTapped: sheet.finish("react:::more::")
                    }
                }
            }
            Rectangle {
                visible: facts.reactions
                x: 16
                width: parent.width - 32
                height: 1
                color: KitTokens.tokens.border
            }
            Item {
                visible: facts.reactions
                width: 1
                height: 5.5
            }

            Repeater {
                model: facts.rows
                Item {
                    id: row
                    required property var modelData
                    readonly property color tint: modelData.danger ? KitTokens.tokens.danger : KitTokens.tokens.ink
                    objectName: "menu-" + modelData.key
                    // Rows scrolled out of the panel are not drawn at all. They
                    // keep their place in the column: hiding them would
                    // shrink the panel, which would hide more rows, so the
                    // menu would grow and move for frames after it opened.
                    opacity: y + height > flick.contentY && y < flick.contentY + flick.height ? 1 : 0
                    width: column.width
                    height: Math.round(56 * 0.72 + 8)

                    // The few glyphs the kit does not draw come from the chat's set.
                    readonly property bool chatGlyph: ["chat_bubble", "pin", "notifications"].indexOf(modelData.icon) >= 0
                    GradientIcon {
                        id: glyph
                        visible: !row.modelData.danger && !row.chatGlyph
                        x: 20
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.modelData.icon
                        size: 24
                    }
                    ChatIcon {
                        visible: row.chatGlyph
                        x: 20
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.modelData.icon
                        size: 24
                        color: row.modelData.danger ? row.tint : KitTokens.tokens.green
                    }
                    KitIcon {
                        visible: row.modelData.danger && !row.chatGlyph
                        x: 20
                        anchors.verticalCenter: parent.verticalCenter
                        name: row.modelData.icon
                        size: 24
                        color: row.tint
                    }
                    L.Text {
                        anchors { left: glyph.right; leftMargin: 16; right: parent.right; rightMargin: 20
                            verticalCenter: parent.verticalCenter }
                        english: row.modelData.label
                        elide: Text.ElideRight
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: row.tint
                    }
                    TapHandler { onTapped: sheet.finish(row.modelData.key) }
                }
            }
        }
    }
}
