import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Screens

// The bottom bar of the call recording player: play or pause, a seek
// slider, and the elapsed and total time.
Rectangle {
    id: bar

    property CallVideoPlayer player: null
    property var playToggle: null

    function clock(ms) {
        const seconds = Math.max(0, Math.floor(ms / 1000))
        const rest = seconds % 60
        return Math.floor(seconds / 60) + ":" + (rest < 10 ? "0" : "") + rest
    }

    objectName: "call-playback-bar"
    implicitHeight: 52
    color: Qt.rgba(0, 0, 0, 0.45)

    RowLayout {
        anchors { fill: parent; leftMargin: 8; rightMargin: 16 }
        spacing: 8

        Item {
            objectName: "call-video-play"
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            MediaIcon {
                anchors.centerIn: parent
                name: bar.player && bar.player.playing ? "pause" : "play"
                size: 28
            }
            MouseArea {
                anchors.fill: parent
                onClicked: if (typeof bar.playToggle === "function") bar.playToggle()
            }
        }
        Text {
            objectName: "call-video-elapsed"
            text: bar.clock(bar.player ? bar.player.position : 0)
            color: "white"
            font.pixelSize: 12
        }
        Slider {
            id: slider
            objectName: "call-video-seek"
            Layout.fillWidth: true
            from: 0
            to: bar.player ? Math.max(1, bar.player.duration) : 1
            onMoved: if (bar.player) bar.player.seek(value)
            // The playback moves the handle except while the user holds it.
            Binding on value {
                when: !slider.pressed
                value: bar.player ? bar.player.position : 0
            }
        }
        Text {
            objectName: "call-video-total"
            text: bar.clock(bar.player ? bar.player.duration : 0)
            color: "white"
            font.pixelSize: 12
        }
    }
}
