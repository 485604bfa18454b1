import QtQuick
import QtMultimedia
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// A video or audio Flash played once from its plain copy: the video fitted
// inside the page, or the equaliser orb with "Audio Flash"; the failure text
// when it cannot play.
Item {
    id: view

    property alias author: player.author
    property alias storyId: player.storyId
    property alias video: player.video
    readonly property alias player: player

    signal tick(real position, real total)
    signal done()

    objectName: "flash-media"

    StoryMediaPlayer {
        id: player
        videoOutput: output
        onTick: (position, total) => view.tick(position, total)
        onDone: view.done()
    }

    VideoOutput {
        id: output
        anchors.fill: parent
        visible: player.video && !player.failed
        fillMode: VideoOutput.PreserveAspectFit
    }
    KitSpinner {
        anchors.centerIn: parent
        visible: player.video && !player.ready && !player.failed
    }
    L.Text {
        objectName: "flash-load-failed"
        anchors.centerIn: parent
        visible: player.video && player.failed
        english: "Couldn't load this story"
        color: Qt.rgba(1, 1, 1, 0.54)
    }
    Column {
        visible: !player.video
        anchors.centerIn: parent
        spacing: 20
        Rectangle {
            width: 118
            height: 118
            radius: 59
            anchors.horizontalCenter: parent.horizontalCenter
            color: Theme.tokens.brand
            KitIcon { anchors.centerIn: parent; name: "phone"; size: 56; color: Theme.tokens.onBrand }
        }
        L.Text {
            objectName: "flash-audio-label"
            anchors.horizontalCenter: parent.horizontalCenter
            english: player.failed ? "Couldn't play this audio" : "Audio Flash"
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 15
        }
    }
}
