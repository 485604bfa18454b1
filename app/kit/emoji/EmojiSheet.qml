import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// The full emoji picker as a sheet: the grid of the chosen tab over the
// search bar and the category tabs (Recents first, where it opens), or the
// search view in their place. Picking an emoji anywhere closes the sheet
// with that emoji; a long press offers the emoji's skin tones.
SheetRoute {
    id: route

    content: Component {
        Item {
            id: sheet

            objectName: "emoji-sheet"
            implicitHeight: 372

            EmojiPickerController {
                id: pickerController
                objectName: "emoji-picker"
                onPicked: emoji => route.finish(emoji)
            }

            Rectangle {
                id: picker
                y: 28
                width: parent.width
                height: 344
                color: KitTokens.tokens.surface

                Item {
                    anchors.fill: parent
                    visible: !pickerController.searching

                    GridView {
                        id: grid
                        objectName: "emoji-grid"
                        width: parent.width
                        anchors { top: parent.top; bottom: bar.top }
                        clip: true
                        cellWidth: width / 10
                        cellHeight: Math.min(cellWidth, 44)
                        model: pickerController.emoji
                        delegate: Item {
                            id: cell

                            required property string modelData
                            required property int index

                            objectName: "emoji-cell-" + index
                            width: grid.cellWidth
                            height: grid.cellHeight

                            EmojiGlyph {
                                anchors.centerIn: parent
                                emoji: cell.modelData
                                size: 28
                            }
                            TapHandler {
                                // A long press offers the tones; its release picks nothing.
                                property bool held: false

                                onPressedChanged: if (pressed) held = false
                                onTapped: if (!held) pickerController.pick(cell.modelData)
                                onLongPressed: {
                                    held = true
                                    tones.offer(cell)
                                }
                            }
                        }
                    }

                    L.Text {
                        objectName: "emoji-no-recents"
                        anchors.centerIn: grid
                        visible: pickerController.tab === 0 && pickerController.emoji.length === 0
                        english: "No Recents"
                        font.pixelSize: 13
                        color: KitTokens.tokens.muted
                    }

                    BrandEmojiBar {
                        id: bar
                        width: parent.width
                        anchors.bottom: tabs.top
                        onSearchRequested: pickerController.openSearch()
                    }

                    Rectangle {
                        id: tabs
                        width: parent.width
                        height: 46
                        anchors.bottom: parent.bottom
                        color: KitTokens.tokens.surface

                        readonly property real tabWidth: width / pickerController.tabs.length

                        Rectangle {
                            width: parent.width
                            height: 1
                            color: KitTokens.tokens.border
                        }
                        Row {
                            anchors.fill: parent
                            Repeater {
                                model: pickerController.tabs
                                delegate: Item {
                                    required property string modelData
                                    required property int index

                                    objectName: "emoji-tab-" + index
                                    width: tabs.tabWidth
                                    height: tabs.height
                                    Accessible.name: modelData

                                    EmojiCategoryIcon {
                                        anchors.centerIn: parent
                                        tab: parent.index
                                        color: pickerController.tab === parent.index ? KitTokens.tokens.brand
                                            : KitTokens.tokens.muted
                                    }
                                    TapHandler { onTapped: pickerController.tab = parent.index }
                                }
                            }
                        }
                        Rectangle {
                            objectName: "emoji-tab-indicator"
                            x: pickerController.tab * tabs.tabWidth + 8
                            y: parent.height - 3
                            width: tabs.tabWidth - 16
                            height: 3
                            radius: 1.5
                            color: KitTokens.tokens.brand
                            Behavior on x { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
                        }
                    }

                    // The skin tones of the emoji last long-pressed, over
                    // the grid; a tap beside them puts them away.
                    MouseArea {
                        anchors.fill: parent
                        visible: tones.visible
                        onClicked: tones.choices = []
                    }
                    Rectangle {
                        id: tones

                        property var choices: []

                        function offer(cell) {
                            const variants = pickerController.tonesOf(cell.modelData)
                            if (variants.length === 0)
                                return
                            choices = [cell.modelData].concat(variants)
                            // Beside the cell, above it when there is room.
                            const at = cell.mapToItem(picker, 0, 0)
                            x = Math.max(4, Math.min(picker.width - width - 4, at.x + cell.width / 2 - width / 2))
                            y = at.y - height - 4 >= 0 ? at.y - height - 4 : at.y + cell.height + 4
                        }

                        objectName: "emoji-tones"
                        visible: choices.length > 0
                        width: choices.length * 40 + 12
                        height: 48
                        radius: 14
                        color: KitTokens.tokens.surface2
                        border.width: 1
                        border.color: KitTokens.tokens.border

                        Row {
                            id: toneRow
                            x: 6
                            anchors.verticalCenter: parent.verticalCenter
                            Repeater {
                                model: tones.choices
                                delegate: Item {
                                    required property string modelData
                                    required property int index

                                    objectName: "emoji-tone-" + index
                                    width: 40
                                    height: 40

                                    EmojiGlyph {
                                        anchors.centerIn: parent
                                        emoji: parent.modelData
                                        size: 28
                                    }
                                    TapHandler { onTapped: pickerController.pick(parent.modelData) }
                                }
                            }
                        }
                    }
                }

                Loader {
                    anchors.fill: parent
                    active: pickerController.searching
                    sourceComponent: BrandEmojiSearch { controller: pickerController }
                }
            }
        }
    }
}
