import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// The emoji picker's search view, in place of its grid, bar and tabs: the
// found emoji in one scrolling row over the search field. A found emoji is
// picked as one from the grid is.
Rectangle {
    id: view

    required property EmojiPickerController controller

    color: KitTokens.tokens.surface

    Column {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 8 }

        Item {
            width: parent.width
            height: 46

            L.Text {
                objectName: "emoji-search-empty"
                anchors.centerIn: parent
                visible: view.controller.results.length === 0
                english: view.controller.emptyResultText
                font.pixelSize: Math.round(12.5)
                color: KitTokens.tokens.muted
            }
            ListView {
                objectName: "emoji-search-results"
                anchors { fill: parent; leftMargin: 10; rightMargin: 10 }
                orientation: ListView.Horizontal
                clip: true
                model: view.controller.results
                delegate: Item {
                    required property string modelData
                    required property int index

                    objectName: "emoji-result-" + index
                    width: glyph.implicitWidth + 12
                    height: 46

                    EmojiGlyph {
                        id: glyph
                        anchors.centerIn: parent
                        emoji: parent.modelData
                        size: 26
                    }
                    TapHandler { onTapped: view.controller.pick(parent.modelData) }
                }
            }
        }

        Item {
            width: parent.width
            height: 44

            Item {
                id: back
                objectName: "emoji-search-back"
                x: 6
                width: 36
                height: parent.height

                GradientIcon {
                    anchors.centerIn: parent
                    name: "arrow_forward"
                    rotation: 180
                    size: 22
                }
                TapHandler { onTapped: view.controller.closeSearch() }
            }
            VelkaniSearchField {
                objectName: "emoji-search-field"
                anchors { left: back.right; leftMargin: 4; right: parent.right; rightMargin: 12
                    verticalCenter: parent.verticalCenter }
                hint: "Search emoji"
                autofocus: true
                onEdited: text => view.controller.search(text)
            }
        }
    }
}
