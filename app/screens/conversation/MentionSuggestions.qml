import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Shapes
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
                    Rectangle {
                        visible: row.modelData.group
                        anchors.fill: parent
                        radius: 16
                        gradient: LivingGradient {}
                        Shape {
                            anchors.centerIn: parent
                            width: 18
                            height: 18
                            ShapePath {
                                fillColor: KitTokens.tokens.onBrand
                                strokeColor: "transparent"
                                scale: Qt.size(18 / 24, 18 / 24)
                                PathSvg { path: "M9 4 A3.5 3.5 0 1 1 8.99 4 Z M2 20 C2 14 16 14 16 20 Z M16 5 A3 3 0 1 1 15.99 5 Z M17 14 C20 14 22 16 22 20 L18 20 C18 17 17.5 15.5 17 14 Z" }
                            }
                        }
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
