import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.Media
import Velkani.Screens

// A square of the pick-from-Data grid: the sealed photo, or a video's poster
// with the play mark, decoded at most 360 px wide; the picked badge in its
// top right corner.
Rectangle {
    id: tile

    required property var item
    property int position: 0

    signal tapped()

    objectName: item.key
    radius: 8
    clip: true
    color: Theme.tokens.surface2

    SealedImage {
        objectName: "data-picker-picture"
        anchors.fill: parent
        visible: tile.item.path !== ""
        path: tile.item.path
        mediaKey: tile.item.mediaKey
        fit: SealedPicture.Cover
        cacheWidth: 360
        errorView: Rectangle { color: Theme.tokens.surface2 }
    }
    Rectangle {
        visible: tile.item.kind === "video"
        anchors.centerIn: parent
        width: 34
        height: 34
        radius: 17
        color: Qt.rgba(0, 0, 0, 0.5)
        DataIcon { anchors.centerIn: parent; name: "play"; size: 18; color: "white" }
    }
    PickedBadge {
        objectName: "data-picked"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        position: tile.position
    }
    TapHandler { onTapped: tile.tapped() }
}
