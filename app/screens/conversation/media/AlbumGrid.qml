import QtQuick
import QtQuick.Shapes
import Velkani.Kit
import Velkani.Media
import Velkani.Screens

// The square grid of an album row: up to four tiles, the fourth marked with
// the number of items beyond it; a tile whose item has not arrived shows an
// hourglass and takes no taps. A tile with its file opens the media pager
// on that item.
Item {
    id: grid

    property string contactId
    // The album row's message (its first member).
    property string messageId
    property bool mine: false
    property real side: MediaThumbGeometry.albumSide(Window.window ? Window.window.width : 400)
    // Bumped by the bubble on every notification so the tiles follow.
    property int revision: 0

    readonly property color background: mine ? Qt.rgba(1, 1, 1, 0.14) : KitTokens.tokens.surface2
    readonly property var tiles: revision >= 0 ? MediaThumbGeometry.albumTiles(contactId, messageId, side) : []

    signal tileOpened(string messageId)

    objectName: "album-grid-" + messageId
    implicitWidth: side
    implicitHeight: side

    AlbumTileFacts {
        id: facts
        contactId: grid.contactId
        onChanged: grid.revision++
    }

    // By count, so a notification updates the tiles in place instead of
    // making them (and their decodes) again.
    Repeater {
        model: grid.tiles.length
        delegate: Rectangle {
            id: tile
            required property int index
            readonly property var modelData: grid.tiles[index] || { "x": 0, "y": 0, "width": 0, "height": 0,
                "messageId": "", "overflow": 0 }
            readonly property var item: facts.itemFor(modelData.messageId, grid.revision)
            objectName: "album-tile-" + index
            x: modelData.x
            y: modelData.y
            width: modelData.width
            height: modelData.height
            color: grid.background
            clip: true

            Shape {
                objectName: "album-tile-waiting"
                visible: tile.modelData.messageId === ""
                anchors.centerIn: parent
                width: 24
                height: 24
                ShapePath {
                    strokeColor: KitTokens.tokens.muted
                    strokeWidth: 1.8
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    PathSvg { path: "M6 3.5 L18 3.5 M6 20.5 L18 20.5 M7.5 3.5 C7.5 9 16.5 9 16.5 12 C16.5 15 7.5 15 7.5 20.5 M16.5 3.5 C16.5 9 7.5 9 7.5 12 C7.5 15 16.5 15 16.5 20.5" }
                }
            }
            SealedImage {
                anchors.fill: parent
                visible: tile.item.path !== ""
                path: tile.item.path
                mediaKey: tile.item.mediaKey
                fit: SealedPicture.Cover
                cacheWidth: tile.item.video ? 660 : 420
            }
            Rectangle {
                visible: tile.item.video === true
                anchors.centerIn: parent
                width: 34
                height: 34
                radius: 17
                gradient: LivingGradient {}
                Shape {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    ShapePath {
                        strokeColor: "transparent"
                        fillColor: "white"
                        PathSvg { path: "M6 3.5 L17 10 L6 16.5 Z" }
                    }
                }
            }
            Rectangle {
                objectName: "album-overflow"
                visible: tile.modelData.overflow > 0
                anchors.fill: parent
                color: Qt.rgba(0, 0, 0, 0.45)
                Text {
                    anchors.centerIn: parent
                    text: "+" + tile.modelData.overflow
                    color: "white"
                    font.pixelSize: 26
                    font.weight: Font.ExtraBold
                }
            }
            TapHandler {
                enabled: tile.modelData.messageId !== ""
                onTapped: facts.open(grid, tile.modelData.messageId)
            }
        }
    }
}
