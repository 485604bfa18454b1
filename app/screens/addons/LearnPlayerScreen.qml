import QtQuick
import QtQuick.Controls.Basic
import QtMultimedia
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The learn video, full screen on black: a tap pauses it while it plays,
// restarts it after the end and plays it otherwise. Closing the page
// releases the playback turn and the player.
Rectangle {
    id: screen

    property url source
    property string title
    readonly property alias player: player

    objectName: "learn-player-screen"
    color: "black"

    LearnPlayerController {
        id: player
        videoOutput: output
        source: screen.source
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: screen.StackView.view
        color: "black"
        foreground: "white"
        title: Component {
            L.Text {
                objectName: "learn-player-title"
                english: screen.title
                untranslated: true
                color: "white"
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
            }
        }
    }

    Item {
        id: body
        objectName: "learn-player-body"
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }

        VideoOutput {
            id: output
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectFit
            visible: player.ready
        }
        KitSpinner {
            visible: !player.ready && !player.failed
            anchors.centerIn: parent
            size: 32
            color: "white"
        }
        L.Text {
            objectName: "learn-player-failed"
            visible: player.failed
            anchors.centerIn: parent
            width: parent.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            english: "This video could not be played on this device"
            color: "#E6FFFFFF"
            font.pixelSize: 15
        }
        Rectangle {
            objectName: "learn-player-button"
            visible: player.ready && !player.playing
            anchors.centerIn: parent
            width: 72
            height: 72
            radius: 36
            color: "#99000000"

            KitIcon {
                visible: player.ended
                anchors.centerIn: parent
                name: "refresh"
                size: 36
                color: "white"
            }
            LearnPlayMark {
                visible: !player.ended
                anchors.centerIn: parent
                anchors.horizontalCenterOffset: 2
                size: 36
            }
        }
        TapHandler {
            onTapped: player.toggle()
        }
    }
}
