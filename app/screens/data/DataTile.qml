import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.Media

// A cell of the Media grid: the sealed photo, or a video's poster with the
// play orb; a tap opens the pager at it.
Rectangle {
    id: tile

    required property var item

    signal tapped()

    objectName: "data-tile-" + item.id
    radius: 10
    clip: true
    color: Theme.tokens.surface2

    SealedImage {
        anchors.fill: parent
        visible: tile.item.kind === "image" || tile.item.posterPath !== ""
        path: tile.item.kind === "image" ? tile.item.mediaPath : tile.item.posterPath
        mediaKey: tile.item.mediaKey
        fit: SealedPicture.Cover
        cacheWidth: 480
        errorView: Rectangle { color: Theme.tokens.surface2 }
    }
    Rectangle {
        visible: tile.item.kind === "video"
        anchors.centerIn: parent
        width: 40
        height: 40
        radius: 20
        color: KitTokens.tokens.brand
        DataIcon { anchors.centerIn: parent; name: "play"; size: 22; color: "white" }
    }
    TapHandler { onTapped: tile.tapped() }
}
