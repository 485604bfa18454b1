import QtQuick
import QtQuick.Layouts
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The pick-from-Data sheet: "Velkani · Data", the tab chips with their
// counts, the current tab's items (a grid of photos and videos, a list of
// voice notes or documents) scrolling inside the sheet, each picked one
// badged with its place in the picking order, and the button that answers
// them. Closes with true when items were chosen.
DesktopRoute {
    id: route

    property DataPicker picker
    readonly property bool gridShown: !!picker && picker.current === "media" && picker.emptyText === ""
    readonly property bool listShown: !!picker && picker.current !== "media" && picker.emptyText === ""

    Connections {
        target: route.picker
        function onChosen() { route.finish(true) }
    }

    ChromeSurface {
        objectName: "data-picker"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: Math.min(420, route.width - 32)
        // As tall as its items up to 560 (and the window); the items scroll beyond.
        height: Math.min(560, route.height - 32, column.implicitHeight + 32)

        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.leftMargin: 18
            anchors.rightMargin: 18
            anchors.topMargin: 16
            anchors.bottomMargin: 16
            spacing: 10

            L.Text {
                english: "Velkani · Data"
                color: KitTokens.tokens.ink
                font.pixelSize: 16
                font.weight: Font.ExtraBold
            }
            Flow {
                visible: chips.count > 0
                spacing: 8
                Layout.fillWidth: true
                Repeater {
                    id: chips
                    model: route.picker ? route.picker.chips : []
                    VelkaniCapsule {
                        required property var modelData
                        objectName: modelData.key
                        label: modelData.label
                        selected: route.picker.current === modelData.tab
                        onTapped: route.picker.current = modelData.tab
                    }
                }
            }
            L.Text {
                objectName: "data-empty"
                visible: route.picker && route.picker.emptyText !== ""
                english: route.picker ? route.picker.emptyText : ""
                color: KitTokens.tokens.muted
                font.pixelSize: 14
                wrapMode: Text.Wrap
                Layout.fillWidth: true
            }
            // The grid runs one gap past the right edge so that three squares
            // and two gaps fill the width.
            Item {
                visible: route.gridShown
                clip: true
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: Math.ceil(grid.count / 3) * grid.cellHeight - grid.gap

                GridView {
                    id: grid
                    objectName: "data-media-grid"
                    readonly property int gap: 6
                    width: parent.width + gap
                    height: parent.height
                    boundsBehavior: Flickable.StopAtBounds
                    cellWidth: width / 3
                    cellHeight: cellWidth
                    model: route.gridShown ? route.picker.rows : []
                    delegate: DataPickerTile {
                        required property var modelData
                        required property int index
                        width: grid.cellWidth - grid.gap
                        height: width
                        item: modelData
                        position: route.picker.pickedKeys.indexOf(modelData.key) + 1
                        onTapped: route.picker.tap(index)
                    }
                }
            }
            ListView {
                id: list
                objectName: "data-item-list"
                visible: route.listShown
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: route.listShown ? route.picker.rows : []
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: count * 58
                delegate: DataPickerRow {
                    required property var modelData
                    required property int index
                    width: ListView.view.width
                    item: modelData
                    position: route.picker.pickedKeys.indexOf(modelData.key) + 1
                    onTapped: route.picker.tap(index)
                }
            }
            VelkaniButton {
                objectName: "data-use"
                visible: route.picker && route.picker.multi
                label: route.picker ? route.picker.useLabel : ""
                enabled: route.picker && route.picker.pickedCount > 0
                Layout.fillWidth: true
                onClicked: route.finish(true)
            }
        }
    }
}
