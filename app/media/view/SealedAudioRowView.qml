import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Media
import Velkani.Theme
import Velkani.L10n as L

// The look of a sealed audio row: the title line (title, meta, mark, menu),
// the player line (play or pause, the played part, where a tap seeks and
// plays and a drag seeks where it ends, and the clock) and the actions line
// (the actions, the footnote at its far end). `row` is the row's player and
// length probe. The button takes the brand colour where it stands out from
// the card enough, else the ink colour.
Item {
    id: view

    required property SealedAudioRow row
    property color accent: Theme.tokens.brand
    property color muted: Theme.tokens.muted
    // The card's colour under the row.
    property color surface: Theme.tokens.surface
    // Small text after the title, and what may follow it on that line.
    property string meta
    property Component mark: null
    property Component menu: null
    property list<Item> actions
    property string footnote
    // The actions under the player, the footnote with or without actions;
    // otherwise centred between the title and the player, the footnote shown
    // only beside actions.
    property bool actionsBelow: true
    readonly property bool actionsShown: actionsBelow ? actions.length > 0 || footnote !== "" : actions.length > 0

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

    // One column whose rows swap places with the layout.
    GridLayout {
        id: column
        anchors { left: parent.left; right: parent.right }
        columns: 1
        rowSpacing: 4

        RowLayout {
            objectName: "audio-title-line"
            Layout.row: 0
            Layout.fillWidth: true
            spacing: 6
            visible: view.row.title !== "" || view.meta !== "" || view.mark !== null || view.menu !== null

            Text {
                objectName: "audio-title"
                Layout.fillWidth: true
                text: view.row.title
                color: Theme.tokens.ink
                font.pixelSize: 13
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                objectName: "audio-meta"
                visible: view.meta !== ""
                text: view.meta
                color: view.muted
                font.pixelSize: 11
            }
            Loader {
                objectName: "audio-mark"
                active: view.mark !== null
                visible: active
                sourceComponent: view.mark
            }
            Loader {
                objectName: "audio-menu"
                active: view.menu !== null
                visible: active
                sourceComponent: view.menu
            }
        }
        Item {
            objectName: "audio-actions-line"
            Layout.row: view.actionsBelow ? 2 : 1
            Layout.fillWidth: true
            visible: view.actionsShown
            implicitHeight: Math.max(actionsRow.implicitHeight, footnoteText.implicitHeight)

            Row {
                id: actionsRow
                anchors.verticalCenter: parent.verticalCenter
                x: view.actionsBelow ? 0 : Math.max(0, (parent.width - width) / 2)
                children: view.actions
            }
            Text {
                id: footnoteText
                objectName: "audio-footnote"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                visible: view.footnote !== "" && (view.actionsBelow || view.actions.length > 0)
                text: view.footnote
                color: view.muted
                font.pixelSize: Math.round(10.5)
            }
        }
        RowLayout {
            objectName: "audio-player-line"
            Layout.row: view.actionsBelow ? 1 : 2
            Layout.fillWidth: true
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
