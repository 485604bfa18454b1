import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// The sticker sheet: the selected pack's heading and add button, the pack
// tabs when there are two or more packs, and the pack's stickers in a grid
// of four. It closes with the tapped sticker's path or "::add-pack::".
SheetRoute {
    id: route

    property StickerPickerModel model

    content: Component {
        Item {
            objectName: "sticker-picker"
            implicitHeight: column.implicitHeight + 10 + 12

            Column {
                id: column
                x: 16
                y: 10
                width: parent.width - 32

                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 40
                    height: 4
                    radius: 2
                    color: KitTokens.tokens.border
                }
                Item { width: 1; height: 14 }
                Item {
                    width: parent.width
                    height: Math.max(heading.implicitHeight, 28)

                    Text {
                        id: heading
                        objectName: "classic-stickers-heading"
                        anchors { left: parent.left; right: add.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                        text: route.model.packName + L.Lang.translate(" · Classic Stickers", L.Lang.revision)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: 16
                        font.weight: Font.ExtraBold
                        color: KitTokens.tokens.ink
                    }
                    Item {
                        id: add
                        objectName: "sticker-add-pack"
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        width: 28
                        height: 28

                        Rectangle {
                            anchors.centerIn: parent
                            width: 18
                            height: 18
                            radius: 9
                            color: "transparent"
                            border.width: 1.6
                            border.color: KitTokens.tokens.muted
                        }
                        KitIcon {
                            anchors.centerIn: parent
                            name: "add"
                            size: 13
                            color: KitTokens.tokens.muted
                        }
                        TapHandler { onTapped: route.finish("::add-pack::") }
                    }
                }
                Item { width: 1; height: 10; visible: tabRow.visible }
                ListView {
                    id: tabRow
                    objectName: "sticker-pack-tabs"
                    visible: route.model.packNames.length >= 2
                    width: parent.width
                    height: visible ? 28 : 0
                    orientation: ListView.Horizontal
                    spacing: 8
                    clip: true
                    model: route.model.packNames
                    delegate: Rectangle {
                        id: tab

                        required property string modelData
                        required property int index
                        readonly property bool chosen: route.model.selected === index

                        objectName: "sticker-pack-" + index
                        width: label.implicitWidth + 24
                        height: label.implicitHeight + 10
                        radius: 20
                        color: chosen ? KitTokens.tokens.surface2 : "transparent"
                        border.width: 1
                        border.color: chosen ? Qt.rgba(KitTokens.tokens.magenta.r, KitTokens.tokens.magenta.g,
                            KitTokens.tokens.magenta.b, 0.55) : KitTokens.tokens.border

                        Text {
                            id: label
                            anchors.centerIn: parent
                            text: tab.modelData
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.Bold
                            color: tab.chosen ? KitTokens.tokens.ink : KitTokens.tokens.muted
                        }
                        TapHandler { onTapped: route.model.selected = tab.index }
                    }
                }
                Item { width: 1; height: 12 }
                GridView {
                    id: grid
                    objectName: "sticker-grid"
                    width: parent.width + 10
                    x: -5
                    height: 300
                    clip: true
                    cellWidth: width / 4
                    cellHeight: cellWidth
                    model: route.model.stickers
                    delegate: Item {
                        id: cell

                        required property var modelData
                        required property int index

                        objectName: "sticker-" + index
                        width: grid.cellWidth
                        height: grid.cellHeight

                        Rectangle {
                            anchors { fill: parent; margins: 5 }
                            radius: 14
                            color: Qt.rgba(KitTokens.tokens.surface2.r, KitTokens.tokens.surface2.g,
                                KitTokens.tokens.surface2.b, 0.55)

                            Image {
                                objectName: "sticker-image-" + cell.index
                                anchors { fill: parent; margins: 8 }
                                source: cell.modelData.source
                                fillMode: Image.PreserveAspectFit
                                asynchronous: true
                                smooth: true
                                mipmap: true
                            }
                        }
                        TapHandler {
                            onTapped: {
                                const answer = route.model.answerFor(cell.modelData.path)
                                if (answer !== "")
                                    route.finish(answer)
                            }
                        }
                    }
                }
            }
        }
    }
}
