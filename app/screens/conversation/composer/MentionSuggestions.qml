import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The mention suggestions above the composer: one dense row per match, the
// group entry with the groups chip, a person with their avatar; a tap
// completes the typed mention. At most 208 px high, scrolling beyond.
Rectangle {
    id: panel

    property ComposerController composer

    objectName: "mention-suggestions"
    color: KitTokens.tokens.surface
    implicitHeight: Math.min(208, list.contentHeight + 1)

    Rectangle {
        width: parent.width
        height: 1
        color: KitTokens.tokens.divider
    }

    ListView {
        id: list
        anchors.fill: parent
        anchors.topMargin: 1
        clip: true
        model: panel.composer ? panel.composer.mentions.items : []
        boundsBehavior: Flickable.StopAtBounds

        delegate: ItemDelegate {
            id: row
            required property var modelData
            required property int index
            objectName: "mention-suggestion-" + index
            width: ListView.view.width
            height: 48
            onClicked: panel.composer.applyMention(index)

            contentItem: RowLayout {
                spacing: 12
                Item {
                    Layout.preferredWidth: 32
                    Layout.preferredHeight: 32
                    InitialsAvatar {
                        visible: !row.modelData.group
                        anchors.fill: parent
                        size: 32
                        name: row.modelData.initial
                        accountId: row.modelData.account
                    }
                    GroupMentionChip {
                        visible: row.modelData.group
                        anchors.fill: parent
                        glyph: 18
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 0
                    Text {
                        objectName: "mention-suggestion-title"
                        Layout.fillWidth: true
                        text: row.modelData.title
                        textFormat: Text.PlainText
                        color: KitTokens.tokens.ink
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    L.Text {
                        visible: row.modelData.group
                        english: "Everyone in the group"
                        color: KitTokens.tokens.muted
                        font.pixelSize: 12
                    }
                }
            }
        }
    }
}
