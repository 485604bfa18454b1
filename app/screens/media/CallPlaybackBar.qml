import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Kit
import Velkani.Screens

// The bottom bar of the call recording player, 72 px over a gradient that
// darkens downwards: play, pause or replay (from 0:00 once ended), the
// position, a seek slider (off while there is no duration) and the length.
Item {
    id: bar

    property CallVideoPlayer player: null
    // The screen's play and pause; the bar seeks back first once ended.
    property var playToggle: null

    readonly property bool playing: player !== null && player.playing
    readonly property bool ended: player !== null && player.ended
    readonly property real length: player ? player.duration : 0

    objectName: "call-playback-bar"
    implicitHeight: 72

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.7) }
        }
    }

    RowLayout {
        anchors { fill: parent; leftMargin: 12; rightMargin: 16 }
        spacing: 10

        Rectangle {
            objectName: "call-playback-toggle"
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            radius: 22
            color: KitTokens.tokens.brand
            Accessible.role: Accessible.Button
            Accessible.name: bar.playing ? "Pause" : "Play"
            MediaIcon {
                anchors.centerIn: parent
                name: bar.playing ? "pause" : bar.ended ? "replay" : "play"
                color: KitTokens.tokens.onBrand
                size: 24
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    if (bar.ended && bar.player)
                        bar.player.seek(0)
                    if (typeof bar.playToggle === "function")
                        bar.playToggle()
                }
            }
        }
        Text {
            objectName: "call-playback-position"
            text: bar.player ? bar.player.clock(bar.player.shownPosition) : "0:00"
            color: "white"
            font.pixelSize: 12
        }
        Slider {
            id: slider
            objectName: "call-playback-seek"
            Layout.fillWidth: true
            enabled: bar.length >= 1
            from: 0
            to: 1
            // Seeks while it is dragged, as the value moves.
            onMoved: if (bar.player) bar.player.seek(Math.round(value * bar.length))
            Binding on value {
                when: !slider.pressed
                value: bar.length >= 1 && bar.player ? bar.player.shownPosition / bar.length : 0
            }
            background: Rectangle {
                x: slider.leftPadding
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                width: slider.availableWidth
                height: 3
                radius: 1.5
                color: Qt.rgba(1, 1, 1, 0.3)
                Rectangle {
                    width: slider.visualPosition * parent.width
                    height: parent.height
                    radius: 1.5
                    color: KitTokens.tokens.brand
                }
            }
            handle: Rectangle {
                x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
                y: slider.topPadding + slider.availableHeight / 2 - height / 2
                width: 14
                height: 14
                radius: 7
                color: "white"
            }
        }
        Text {
            objectName: "call-playback-length"
            text: bar.player ? bar.player.clock(bar.length) : "0:00"
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 12
        }
    }
}
