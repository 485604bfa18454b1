import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Shapes
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The pack picker: closes with the picked avatar code, with "" for the drawn
// wave mark, or with nothing when dismissed.
DesktopRoute {
    id: route

    property string current
    property bool hasCurrent: false

    AvatarPackPickerModel {
        id: picker
        current: route.current
    }

    ChromeSurface {
        id: panel
        objectName: "avatar-pack-picker"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: Math.min(560, parent.width - 24)
        height: parent.height * 0.85

        Column {
            id: head
            x: 20
            y: 14
            width: parent.width - 40
            spacing: 10

            Item {
                width: parent.width
                height: Math.max(title.implicitHeight, useWave.implicitHeight)
                L.Text {
                    id: title
                    anchors.verticalCenter: parent.verticalCenter
                    english: "Your mark in this Echo"
                    color: Theme.tokens.ink
                    font.pixelSize: 17
                    font.weight: Font.ExtraBold
                }
                KitTextButton {
                    id: useWave
                    objectName: "pack-use-wave-mark"
                    visible: route.hasCurrent
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    label: "Use wave-mark"
                    onClicked: route.finish("")
                }
            }
            L.Text {
                width: parent.width
                wrapMode: Text.Wrap
                english: "Chosen from the pack, never a photo — nothing here can tie your wave-mark to a face. The same mark in two Echoes is a small hint you are the same person; pick freely."
                color: Theme.tokens.muted
                font.pixelSize: 13
            }
            VelkaniSearchField {
                objectName: "pack-search"
                width: parent.width
                hint: "Search the pack — rabbit, moon, rocket, tea…"
                onEdited: text => picker.query = text
            }
            Row {
                spacing: 8
                Repeater {
                    model: AvatarPacks.gradients()
                    delegate: Item {
                        id: swatch
                        required property var modelData
                        required property int index
                        objectName: "pack-swatch-" + index
                        width: 32
                        height: 32
                        Shape {
                            anchors.fill: parent
                            ShapePath {
                                strokeWidth: swatch.index === picker.colour ? 2.5 : 0
                                strokeColor: swatch.index === picker.colour ? Theme.tokens.ink : "transparent"
                                fillGradient: LinearGradient {
                                    x1: 0; y1: 0; x2: 32; y2: 32
                                    GradientStop { position: 0; color: swatch.modelData.from }
                                    GradientStop { position: 1; color: swatch.modelData.to }
                                }
                                PathAngleArc { centerX: 16; centerY: 16; radiusX: 14.75; radiusY: 14.75; startAngle: 0; sweepAngle: 360 }
                            }
                        }
                        MouseArea { anchors.fill: parent; onClicked: picker.colour = swatch.index }
                    }
                }
            }
        }

        L.Text {
            objectName: "pack-nothing"
            visible: picker.results.length === 0
            anchors { horizontalCenter: parent.horizontalCenter; top: head.bottom; topMargin: 40 }
            english: "Nothing in the pack matches that."
            color: Theme.tokens.muted
        }

        GridView {
            id: grid
            objectName: "pack-grid"
            visible: picker.results.length > 0
            anchors { top: head.bottom; left: parent.left; right: parent.right; bottom: parent.bottom; margins: 20; topMargin: 14 }
            clip: true
            readonly property int columns: Math.max(1, Math.ceil((width + 10) / (64 + 10)))
            cellWidth: Math.floor(width / columns)
            cellHeight: cellWidth
            model: picker.results
            ScrollBar.vertical: ScrollBar { }
            delegate: Item {
                id: cell
                required property var modelData
                objectName: "pack-glyph-" + modelData.key
                width: grid.cellWidth
                height: grid.cellHeight
                Rectangle {
                    visible: cell.modelData.ringed
                    anchors.centerIn: parent
                    width: 58
                    height: 58
                    radius: width / 2
                    color: "transparent"
                    border.width: 2.5
                    border.color: Theme.tokens.ink
                }
                EchoPnAvatar {
                    anchors.centerIn: parent
                    width: implicitWidth
                    height: implicitHeight
                    code: cell.modelData.code
                    size: 52
                }
                HoverHandler { id: hover }
                ToolTip.visible: hover.hovered
                ToolTip.text: cell.modelData.key
                MouseArea { anchors.fill: parent; onClicked: route.finish(cell.modelData.code) }
            }
        }
    }
}
