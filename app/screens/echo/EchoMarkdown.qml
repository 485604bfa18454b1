import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// A post's Markdown body as selectable rich text that shrinks to its
// content: a tap on a link goes through the guarded opener, a tap elsewhere
// runs `tapped` when `tappable`. Pictures show as chips and are never loaded.
Column {
    id: markdown

    property string source
    property real size: 15
    property real maxWidth: 300
    property bool tappable: false

    signal tapped()

    spacing: 8

    EchoMarkdownModel {
        id: model
        source: markdown.source
        size: markdown.size
        ink: Theme.tokens.ink
        ink2: Theme.tokens.ink2
        brand: Theme.tokens.brand
        border: Theme.tokens.border
        surface2: Theme.tokens.surface2
    }

    Repeater {
        model: model.blocks
        delegate: Item {
            id: block
            required property var modelData
            required property int index
            // Found by tests as the view's name and the block's place.
            objectName: markdown.objectName + "-" + index
            readonly property string kind: modelData.kind
            readonly property bool boxed: kind === "code" || kind === "quote"
            width: kind === "rule" ? markdown.maxWidth
                 : kind === "chip" ? chip.width
                 : Math.min(edit.implicitWidth + (boxed ? 24 : 0), markdown.maxWidth)
            height: kind === "rule" ? 9 : kind === "chip" ? chip.height : edit.height + (boxed ? 16 : 0)

            Rectangle {
                visible: block.kind === "rule"
                y: 4
                width: parent.width
                height: 1
                color: Theme.tokens.border
            }
            Rectangle {
                visible: block.boxed
                anchors.fill: parent
                radius: block.kind === "code" ? 10 : 6
                color: block.kind === "code" ? Theme.tokens.surface2
                     : Qt.rgba(Theme.tokens.surface2.r, Theme.tokens.surface2.g, Theme.tokens.surface2.b, 0.6)
                Rectangle {
                    visible: block.kind === "quote"
                    width: 3
                    height: parent.height
                    color: Qt.rgba(Theme.tokens.brand.r, Theme.tokens.brand.g, Theme.tokens.brand.b, 0.6)
                }
            }
            TextEdit {
                id: edit
                visible: block.kind !== "rule" && block.kind !== "chip"
                x: block.boxed ? 12 : 0
                y: block.boxed ? 8 : 0
                width: Math.min(implicitWidth, markdown.maxWidth - (block.boxed ? 24 : 0))
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.RichText
                text: visible ? block.modelData.html : ""
                color: Theme.tokens.ink
                selectionColor: Theme.tokens.brand
                font.pixelSize: markdown.size
                TapHandler {
                    onTapped: eventPoint => {
                        const link = edit.linkAt(eventPoint.position.x, eventPoint.position.y)
                        if (link !== "")
                            EchoLinks.open(edit, link)
                        else if (markdown.tappable)
                            markdown.tapped()
                    }
                }
            }
            Rectangle {
                id: chip
                visible: block.kind === "chip"
                width: Math.min(chipRow.implicitWidth + 16, markdown.maxWidth)
                height: 28
                radius: 14
                color: Theme.tokens.surface2
                border.color: Theme.tokens.border
                Row {
                    id: chipRow
                    x: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    Text { text: "🖼"; font.pixelSize: 14; anchors.verticalCenter: parent.verticalCenter }
                    L.Text {
                        width: Math.min(implicitWidth, markdown.maxWidth - 40)
                        english: (block.modelData.label !== "" ? block.modelData.label : "image") + " · " + block.modelData.host
                        untranslated: true
                        elide: Text.ElideRight
                        color: Theme.tokens.ink
                        font.pixelSize: 12
                        font.bold: true
                    }
                }
                TapHandler { onTapped: EchoLinks.open(chip, block.modelData.href) }
            }
        }
    }
}
