import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.Media

// A Data row's 44 px thumbnail: the sealed photo, a video's poster with a
// small play disc, else the document glyph with its label.
Rectangle {
    id: thumb

    required property var item

    width: 44
    height: 44
    radius: 8
    clip: true
    color: Theme.tokens.surface2

    SealedImage {
        anchors.fill: parent
        visible: thumb.item.kind === "image" || (thumb.item.kind === "video" && thumb.item.posterPath !== "")
        path: thumb.item.kind === "image" ? thumb.item.mediaPath : thumb.item.posterPath
        mediaKey: thumb.item.mediaKey
        fit: SealedPicture.Cover
        cacheWidth: 132
        errorView: Rectangle {
            color: Theme.tokens.surface2
            DataIcon { anchors.centerIn: parent; name: "broken_image"; size: 18; color: Theme.tokens.muted }
        }
    }
    Rectangle {
        visible: thumb.item.kind === "video"
        anchors.centerIn: parent
        width: 22
        height: 22
        radius: 11
        color: Qt.rgba(0, 0, 0, 0.5)
        DataIcon { anchors.centerIn: parent; name: "play"; size: 16; color: "white" }
    }
    Column {
        visible: thumb.item.kind !== "image" && thumb.item.kind !== "video"
        anchors.centerIn: parent
        DataIcon {
            objectName: "doc-glyph-" + thumb.item.glyph
            anchors.horizontalCenter: parent.horizontalCenter
            name: thumb.item.glyph
            size: thumb.item.glyphLabel !== "" ? 18 : 22
            color: KitTokens.tokens.green
        }
        Text {
            objectName: "doc-label"
            visible: thumb.item.glyphLabel !== ""
            anchors.horizontalCenter: parent.horizontalCenter
            text: thumb.item.glyphLabel
            font.pixelSize: Math.round(8.5)
            font.weight: 800
            font.letterSpacing: 0.3
            color: Theme.tokens.ink2
        }
    }
}
