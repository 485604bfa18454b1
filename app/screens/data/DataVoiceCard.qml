import QtQuick
import QtQuick.Layouts
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens
import Velkani.Media
import Velkani.L10n as L

// A voice note of the Data tab in the voice card colour: the player row
// (title, play, the played part and the length, then the actions the card
// preferences show with the size at the end of their line) and the date.
CardTint {
    id: card

    required property var item
    required property FilesScreenState screen

    objectName: "voice-" + item.id
    width: parent ? parent.width : 320
    colour: screen.voiceColour.a > 0 ? screen.voiceColour : undefined

    SurfaceCard {
        width: card.width
        implicitHeight: column.implicitHeight + 24
        fill: card.tinted ? card.colour : "transparent"

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 4

            SealedAudioRowView {
                id: player
                // Made once per note: new facts of the same note keep its player.
                readonly property string messageId: card.item.id
                Layout.fillWidth: true
                row: card.screen.voiceRow(player, messageId)
                accent: card.tokens.brand
                muted: card.tokens.muted
                footnote: card.item.sizeText
                actions: Row {
                    Repeater {
                        model: [
                            { name: "rename", label: "Rename", icon: "rename", shown: card.screen.voiceActions.rename },
                            { name: "forward", label: "Forward", icon: "forward",
                                shown: card.screen.voiceActions.forward && card.item.canForward },
                            { name: "share", label: "Share", icon: "share",
                                shown: card.screen.voiceActions.share && card.item.savable },
                            { name: "delete", label: "Delete", icon: "delete",
                                shown: card.screen.voiceActions["delete"] }
                        ]
                        DataIconButton {
                            required property var modelData
                            objectName: "voice-act-" + modelData.label
                            visible: modelData.shown
                            width: 44
                            height: 40
                            iconSize: 20
                            icon: modelData.icon
                            tooltip: modelData.label
                            ink: modelData.name === "delete" ? Theme.tokens.danger : KitTokens.tokens.green
                            onTapped: card.screen.voiceAction(card.item.id, modelData.name)
                        }
                    }
                }
            }
            // A rename shows in the player that is kept.
            Binding {
                target: player.row
                when: player.row !== null
                property: "title"
                value: card.item.voiceName !== "" ? card.item.voiceName
                    : L.Lang.translate("Voice note", L.Lang.revision)
            }
            Connections {
                target: player.row
                function onOpenFailed(context) {
                    if (context)
                        NoticeSlot.show(context, "Could not open this item.", "error")
                }
            }
            Text {
                text: card.item.dateLine
                font.pixelSize: Math.round(11.5)
                color: card.tokens.muted
            }
        }
    }
}
