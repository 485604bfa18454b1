import QtQuick
import QtQuick.Controls.Basic
import QtMultimedia
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens

// A post's clip full screen over black: the poster under a ring while it
// loads, the video at its aspect ratio with a scrub bar once loaded, the
// broken sign when it fails. A tap plays or pauses; closing gives the
// playback slot back.
DesktopRoute {
    id: route

    property string clipUrl
    property string posterUrl
    readonly property alias player: player

    onFinished: player.close()

    EchoClipPlayer {
        id: player
        url: route.clipUrl
        videoOutput: output
        Component.onCompleted: start()
    }

    Rectangle {
        objectName: "echo-clip"
        anchors.fill: parent
        color: "black"

        Image {
            objectName: "echo-clip-poster"
            anchors.fill: parent
            visible: !player.loaded && !player.failed
            source: route.posterUrl
            fillMode: Image.PreserveAspectFit
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: !player.loaded && !player.failed
            running: visible
        }
        EchoMaterialIcon {
            objectName: "echo-clip-failed"
            anchors.centerIn: parent
            visible: player.failed
            name: "broken_image"
            size: 48
            color: Qt.rgba(1, 1, 1, 0.54)
        }
        VideoOutput {
            id: output
            anchors.fill: parent
            visible: player.loaded
            fillMode: VideoOutput.PreserveAspectFit
            MouseArea { anchors.fill: parent; onClicked: player.toggle() }
        }
        Item {
            objectName: "echo-clip-scrub"
            visible: player.loaded
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 18
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 4; color: Qt.rgba(1, 1, 1, 0.1) }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width * player.buffered; height: 4; color: Qt.rgba(1, 1, 1, 0.24) }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width * player.played; height: 4; color: Theme.tokens.brand }
            MouseArea {
                anchors.fill: parent
                onPressed: (mouse) => player.seek(mouse.x / width)
                onPositionChanged: (mouse) => { if (pressed) player.seek(mouse.x / width) }
            }
        }
        SheetCloseButton {
            objectName: "echo-clip-close"
            anchors { top: parent.top; right: parent.right; margins: 12 }
        }
    }
}
