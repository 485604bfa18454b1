import QtQuick
import QtQuick.Controls.Basic
import QtMultimedia
import Velkani.Kit
import Velkani.Screens

// The player of a call recording, opened by name with its title, the plain
// file's `path` and an optional `share` callback: the broken-image sign when
// it cannot play, a spinner while it loads, else the video at its aspect
// ratio (9:16 until it reports one), which a tap pauses or plays.
Rectangle {
    id: screen

    property string title
    property alias path: player.path
    property var share: null
    readonly property alias player: player
    readonly property bool shareShown: typeof screen.share === "function"

    function close() {
        if (screen.StackView.view)
            screen.StackView.view.pop()
    }

    objectName: "call-video-player"
    color: "black"

    CallVideoPlayer {
        id: player
        videoOutput: output
    }
    Component.onCompleted: player.start()

    Item {
        id: stage
        anchors.fill: parent

        MediaIcon {
            objectName: "call-video-broken"
            anchors.centerIn: parent
            visible: player.failed
            name: "broken_image"
            size: 48
            color: Qt.rgba(1, 1, 1, 0.54)
        }
        KitSpinner {
            objectName: "call-video-loading"
            anchors.centerIn: parent
            visible: !player.failed && !player.ready
        }
        VideoOutput {
            id: output
            objectName: "call-video-output"
            readonly property real aspect: sourceRect.height > 0 ? sourceRect.width / sourceRect.height : 0.5625
            anchors.centerIn: parent
            visible: player.ready
            width: Math.min(stage.width, stage.height * aspect)
            height: width / aspect
            fillMode: VideoOutput.PreserveAspectFit
            MouseArea {
                anchors.fill: parent
                onClicked: player.togglePlay()
            }
        }
    }

    CallPlaybackBar {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        visible: player.ready
        player: player
        playToggle: () => player.togglePlay()
    }

    Text {
        objectName: "call-video-title"
        anchors { left: parent.left; leftMargin: 16; top: parent.top; topMargin: 14; right: parent.right; rightMargin: screen.shareShown ? 120 : 64 }
        text: screen.title
        color: Qt.rgba(1, 1, 1, 0.7)
        font.pixelSize: 14
        font.weight: Font.DemiBold
        elide: Text.ElideRight
        maximumLineCount: 1
    }

    Row {
        anchors { right: parent.right; rightMargin: 8; top: parent.top; topMargin: 8 }
        spacing: 12

        Item {
            objectName: "call-video-share"
            visible: screen.shareShown
            width: 42
            height: 42
            Accessible.role: Accessible.Button
            Accessible.name: "Share recording"
            Rectangle {
                anchors.fill: parent
                radius: 21
                color: Qt.rgba(0, 0, 0, 0.4)
                GradientIcon { anchors.centerIn: parent; name: "share"; size: 22 }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: screen.share()
            }
        }
        SheetCloseButton {
            objectName: "call-video-close"
            handler: () => screen.close()
        }
    }
}
