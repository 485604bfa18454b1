import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Media
import Velkani.Theme
import Velkani.L10n as L

// The look of a sealed audio row: the title, play or pause, the played part
// (a tap seeks) and the time. `row` is the row's player and length probe.
Item {
    id: view

    required property SealedAudioRow row
    property color accent: Theme.tokens.brand
    property color muted: Theme.tokens.muted

    implicitHeight: column.implicitHeight
    implicitWidth: 240

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right }
        spacing: 4

        Text {
            Layout.fillWidth: true
            visible: text !== ""
            text: view.row.title
            color: Theme.tokens.ink
            font.pixelSize: 13
            elide: Text.ElideRight
        }
        RowLayout {
            spacing: 8
            ToolButton {
                id: toggle
                objectName: "sealed-audio-toggle"
                implicitWidth: 32
                implicitHeight: 32
                enabled: !view.row.busy
                ToolTip.visible: hovered
                ToolTip.text: L.Lang.translate(view.row.playing ? "Pause" : "Play", L.Lang.revision)
                onClicked: view.row.toggle(view)
                contentItem: Item {
                    Row {
                        anchors.centerIn: parent
                        spacing: 4
                        visible: view.row.playing
                        Repeater {
                            model: 2
                            Rectangle { width: 4; height: 14; radius: 1; color: view.accent }
                        }
                    }
                    Canvas {
                        anchors.centerIn: parent
                        width: 14
                        height: 16
                        visible: !view.row.playing
                        onPaint: {
                            const c = getContext("2d");
                            c.reset();
                            c.fillStyle = view.accent;
                            c.beginPath();
                            c.moveTo(0, 0);
                            c.lineTo(width, height / 2);
                            c.lineTo(0, height);
                            c.closePath();
                            c.fill();
                        }
                    }
                }
            }
            Rectangle {
                objectName: "sealed-audio-bar"
                Layout.fillWidth: true
                height: 4
                radius: 2
                color: Qt.rgba(view.muted.r, view.muted.g, view.muted.b, 0.3)
                Rectangle {
                    height: parent.height
                    radius: 2
                    width: parent.width * view.row.progress
                    color: view.accent
                }
                MouseArea {
                    anchors { fill: parent; margins: -8 }
                    onClicked: mouse => view.row.seek((mouse.x - 8) / parent.width)
                }
            }
            Text {
                objectName: "sealed-audio-time"
                text: view.row.timeText
                color: view.muted
                font.pixelSize: 12
            }
        }
    }
}
