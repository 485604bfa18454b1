import QtQuick
import QtMultimedia
import Velkani.Screens

// One chat video where it is placed: the poster disc while it loads, the
// broken-image sign when it failed, else the video at its aspect ratio. A
// tap toggles play unless `tapHandler` is given.
Item {
    id: root

    property string contactId
    property string messageId
    // The caller's copy of the message, for one not among the loaded ones.
    property var heldMessage
    property bool active: false
    property bool controls: false
    property var tapHandler: null
    readonly property alias player: player
    signal playedOnce()

    objectName: "inline-video"

    InlineVideoPlayer {
        id: player
        contactId: root.contactId
        messageId: root.messageId
        heldMessage: root.heldMessage
        videoOutput: output
        active: root.active
        onPlayedOnce: root.playedOnce()
    }

    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: VideoOutput.PreserveAspectFit
    }

    MouseArea {
        anchors.fill: parent
        onClicked: {
            if (typeof root.tapHandler === "function")
                root.tapHandler()
            else
                player.togglePlay()
        }
    }

    MediaIcon {
        objectName: "inline-video-broken"
        anchors.centerIn: parent
        visible: player.failed
        name: "broken_image"
        size: 48
        color: Qt.rgba(1, 1, 1, 0.54)
    }

    Rectangle {
        objectName: "inline-video-disc"
        anchors.centerIn: parent
        visible: !player.failed && (!player.ready || !player.playing)
        width: 64
        height: 64
        radius: 32
        color: Qt.rgba(0, 0, 0, 0.45)
        MediaIcon {
            anchors.centerIn: parent
            name: player.playing ? "pause" : "play"
            size: 40
        }
    }

    Rectangle {
        objectName: "inline-video-progress"
        visible: root.controls && player.ready
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 5 }
        height: 4
        color: Qt.rgba(1, 1, 1, 0.1)
        Rectangle {
            height: parent.height
            width: player.duration > 0 ? parent.width * Math.min(1, player.position / player.duration) : 0
            color: "#7C4DFF"
        }
    }
}
