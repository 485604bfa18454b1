import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Media
import Velkani.Theme
import Velkani.L10n as L

// The look of a sealed audio row: the title, play or pause, the played part
// (a tap seeks and plays, a drag seeks where it ends) and the clock. `row`
// is the row's player and length probe. The button takes the brand colour
// where it stands out from the card enough, else the ink colour.
Item {
    id: view

    required property SealedAudioRow row
    property color accent: Theme.tokens.brand
    property color muted: Theme.tokens.muted
    // The card's colour under the row.
    property color surface: Theme.tokens.surface

    // The WCAG 2 contrast ratio of two colours.
    function contrast(a, b) {
        const lin = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
        const lum = c => 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b)
        const x = lum(a), y = lum(b)
        return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05)
    }
    readonly property bool brandButton: contrast(accent, surface) >= 1.6
    readonly property color buttonFill: brandButton ? accent : Theme.tokens.ink
    readonly property color buttonInk: brandButton ? Theme.tokens.onBrand : surface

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
            font.bold: true
            elide: Text.ElideRight
        }
        RowLayout {
            objectName: "audio-player-line"
            spacing: 8
            Rectangle {
                id: toggle
                objectName: view.row.playing ? "audio-pause" : "audio-play"
                implicitWidth: 40
                implicitHeight: 40
                radius: 20
                color: view.buttonFill
                Accessible.role: Accessible.Button
                Accessible.name: L.Lang.translate(view.row.playing ? "Pause" : "Play", L.Lang.revision)
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    running: view.row.busy
                    visible: running
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 4
                    visible: view.row.playing && !view.row.busy
                    Repeater {
                        model: 2
                        Rectangle { width: 4; height: 14; radius: 1; color: view.buttonInk }
                    }
                }
                Canvas {
                    id: playMark
                    anchors { centerIn: parent; horizontalCenterOffset: 2 }
                    width: 14
                    height: 16
                    visible: !view.row.playing && !view.row.busy
                    onPaint: {
                        const c = getContext("2d");
                        c.reset();
                        c.fillStyle = view.buttonInk;
                        c.beginPath();
                        c.moveTo(0, 0);
                        c.lineTo(width, height / 2);
                        c.lineTo(0, height);
                        c.closePath();
                        c.fill();
                    }
                    Connections {
                        target: view
                        function onButtonInkChanged() { playMark.requestPaint() }
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: view.row.toggle(view)
                }
            }
            Rectangle {
                id: bar
                objectName: "audio-bar"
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
                    id: seekArea
                    property real pressedAt: 0
                    readonly property real along: width - 2 * 8
                    function fractionAt(x) { return along > 0 ? Math.max(0, Math.min(1, (x - 8) / along)) : 0 }
                    anchors { fill: parent; topMargin: -14; bottomMargin: -14; leftMargin: -8; rightMargin: -8 }
                    preventStealing: true
                    onPressed: mouse => pressedAt = mouse.x
                    onPositionChanged: mouse => {
                        if (view.row.dragging || Math.abs(mouse.x - pressedAt) >= Qt.styleHints.startDragDistance)
                            view.row.dragTo(fractionAt(mouse.x))
                    }
                    onReleased: mouse => {
                        if (view.row.dragging)
                            view.row.endDrag()
                        else
                            view.row.seek(fractionAt(mouse.x))
                    }
                    onCanceled: view.row.cancelDrag()
                }
            }
            Text {
                objectName: "audio-length"
                text: view.row.timeText
                color: view.muted
                font.pixelSize: 12
            }
        }
    }
}
