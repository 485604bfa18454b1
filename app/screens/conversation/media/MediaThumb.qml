import QtQuick
import QtQuick.Shapes
import Velkani.Kit
import Velkani.Media
import Velkani.Screens

// The thumbnail of one photo or video in its bubble: sized from the
// picture's proportions within fixed bounds (a photo starts 200 px high, a
// video at 9/16 of its width, and settles once the decode reports them),
// the picture covering the box; a video carries a round play button. A tap
// opens the photo in the media pager or plays the video. A sticker is its
// whole picture in a clear 150 px square (a sparkle when it cannot be
// opened) and takes no tap.
Rectangle {
    id: thumb

    property string contactId
    property string messageId
    property bool mine: false
    // The bubble's content width.
    property real boxWidth: 260

    // Ratio only: the decode is 100 px wide.
    property real reportedWidth: 0
    property real reportedHeight: 0

    readonly property string thumbKind: facts.kind
    readonly property bool video: facts.kind === "video"
    readonly property bool sticker: facts.kind === "sticker"
    readonly property size photoSize: MediaThumbGeometry.photoSize(reportedWidth, reportedHeight, boxWidth)

    objectName: "media-thumb-" + messageId
    implicitWidth: sticker ? 150 : boxWidth
    implicitHeight: sticker ? 150
        : video ? MediaThumbGeometry.videoHeight(boxWidth, 0, reportedWidth, reportedHeight)
                : photoSize.height
    color: sticker ? "transparent" : mine ? Qt.rgba(1, 1, 1, 0.14) : KitTokens.tokens.surface2
    clip: true

    MediaThumbFacts {
        id: facts
        contactId: thumb.contactId
        messageId: thumb.messageId
    }

    SealedImage {
        anchors.fill: parent
        visible: facts.path !== ""
        path: facts.path
        mediaKey: facts.mediaKey
        fit: thumb.sticker ? SealedPicture.Contain : SealedPicture.Cover
        cacheWidth: 660
        onLoaded: (width, height) => {
            if (width !== thumb.reportedWidth || height !== thumb.reportedHeight) {
                thumb.reportedWidth = width
                thumb.reportedHeight = height
            }
        }
        errorView: Rectangle {
            color: thumb.color
            visible: !thumb.video
            KitIcon {
                anchors.centerIn: parent
                name: thumb.sticker ? "auto_awesome" : "error"
                size: thumb.sticker ? 34 : 28
                color: KitTokens.tokens.muted
            }
        }
    }

    PendingOrGone {
        visible: !facts.local
        anchors.centerIn: parent
        contactId: thumb.contactId
        messageId: thumb.messageId
    }

    Rectangle {
        objectName: "media-thumb-play"
        visible: thumb.video && facts.local
        anchors.centerIn: parent
        width: 54
        height: 54
        radius: 27
        gradient: LivingGradient {}
        Shape {
            anchors.centerIn: parent
            width: 32
            height: 32
            ShapePath {
                strokeColor: "transparent"
                fillColor: "white"
                PathSvg { path: "M10 6 L26 16 L10 26 Z" }
            }
        }
    }

    TapHandler {
        enabled: !thumb.sticker
        onTapped: facts.open(thumb)
    }
}
