import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// One built-in theme in the hub's grid: a miniature of its chats drawn from
// the palette of the look showing, and its name under it.
Column {
    id: tile

    required property var theme
    property real tileWidth: 96

    signal tapped()

    objectName: "theme-" + theme.id
    width: tileWidth
    spacing: 6

    Rectangle {
        objectName: "theme-" + tile.theme.id + "-miniature"
        width: tile.tileWidth
        height: tile.tileWidth * 80 / 96
        radius: 10
        clip: true
        color: tile.theme.background
        border.width: tile.theme.selected ? 2.5 : 1
        border.color: tile.theme.selected ? Theme.tokens.edge : Theme.tokens.divider

        ChatBackdrop {
            anchors.fill: parent
            anchors.margins: parent.border.width
            background: tile.theme.background
            wallpaper: tile.theme.wallpaper
            patternOpacity: 0.07
        }

        // The chat scaled to fit: a bar, a received and a sent message and the brand's dot.
        Item {
            anchors.centerIn: parent
            width: 80
            height: 62
            scale: Math.min(parent.width / 96, parent.height / 80)

            Rectangle { width: 80; height: 10; radius: 3; color: tile.theme.bar }
            Rectangle { y: 18; width: 40; height: 12; radius: 6; color: tile.theme.incoming }
            Rectangle { x: 40; y: 34; width: 40; height: 12; radius: 6; color: tile.theme.outgoing }
            Rectangle { x: 64; y: 50; width: 16; height: 16; radius: 8; color: tile.theme.brand }
        }

        TapHandler { onTapped: tile.tapped() }
    }

    L.Text {
        width: tile.tileWidth
        english: tile.theme.name
        horizontalAlignment: Text.AlignHCenter
        elide: Text.ElideRight
        maximumLineCount: 1
        color: Theme.tokens.ink
        font.pixelSize: Math.round(12.5)
        font.weight: tile.theme.selected ? Font.Black : Font.Medium
    }
}
