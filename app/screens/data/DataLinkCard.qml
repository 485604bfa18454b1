import QtQuick
import QtQuick.Layouts
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens
import Velkani.L10n as L

// A message with links in the links card colour: the preview's thumbnail
// or a placeholder, the title, the first three links ("+2 more" beyond),
// who it went to or came from and when, and "Build preview" for my own
// links without one. A tap on a link opens it; elsewhere the first link.
CardTint {
    id: card

    required property var item
    required property FilesScreenState screen

    objectName: "link-" + item.id
    width: parent ? parent.width : 320
    colour: screen.linksColour.a > 0 ? screen.linksColour : undefined

    SurfaceCard {
        width: card.width
        implicitHeight: Math.max(44, column.implicitHeight) + 24
        fill: card.tinted ? card.colour : "transparent"

        TapHandler { onTapped: card.screen.openLink(card.item.firstLink) }

        RowLayout {
            width: parent.width
            spacing: 12

            Rectangle {
                objectName: card.item.thumb !== "" && picture.status !== Image.Error
                    ? "link-thumb-" + card.item.id : "link-thumb-placeholder"
                Layout.alignment: Qt.AlignTop
                width: 44
                height: 44
                radius: 8
                clip: true
                color: card.tokens.surface2

                Image {
                    id: picture
                    anchors.fill: parent
                    visible: card.item.thumb !== "" && status !== Image.Error
                    source: card.item.thumb
                    fillMode: Image.PreserveAspectCrop
                }
                DataIcon {
                    visible: !picture.visible
                    anchors.centerIn: parent
                    name: "link"
                    size: 22
                    color: KitTokens.tokens.green
                }
            }
            ColumnLayout {
                id: column
                Layout.fillWidth: true
                spacing: 2

                Text {
                    Layout.fillWidth: true
                    objectName: "link-title"
                    text: card.item.linkTitle
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: card.tokens.ink
                }
                Repeater {
                    model: card.item.links
                    Text {
                        required property var modelData
                        Layout.fillWidth: true
                        text: modelData.text
                        font.pixelSize: Math.round(12.5)
                        font.underline: true
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: card.tinted ? card.tokens.ink : KitTokens.tokens.brand
                        TapHandler { onTapped: card.screen.openLink(parent.modelData.url) }
                    }
                }
                Text {
                    objectName: "link-more"
                    visible: card.item.more !== ""
                    text: card.item.more
                    font.pixelSize: Math.round(11.5)
                    color: card.tokens.muted
                }
                Text {
                    Layout.fillWidth: true
                    text: card.item.sender
                    font.pixelSize: Math.round(11.5)
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: card.tokens.muted
                }
                KitTextButton {
                    objectName: "link-build-" + card.item.id
                    visible: card.item.buildPreview
                    implicitHeight: Math.max(28, implicitHeight)
                    label: "Build preview"
                    onClicked: card.screen.buildPreview(card.item.id)
                }
            }
        }
    }
}
