import QtQuick
import QtQuick.Layouts
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The pick-from-Data sheet: "Velkani · Data", the tab chips with their
// counts, the current tab's items with the order they were picked in and
// the button that answers them. Closes with true when items were chosen.
DesktopRoute {
    id: route

    property DataPicker picker

    Connections {
        target: route.picker
        function onChosen() { route.finish(true) }
    }

    ChromeSurface {
        objectName: "data-picker"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: 420
        height: Math.min(560, column.implicitHeight + 32)

        ColumnLayout {
            id: column
            x: 18
            y: 16
            width: parent.width - 36
            spacing: 10

            L.Text {
                english: "Velkani · Data"
                color: KitTokens.tokens.ink
                font.pixelSize: 16
                font.weight: Font.ExtraBold
            }
            Flow {
                spacing: 8
                Layout.fillWidth: true
                Repeater {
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
            Repeater {
                model: route.picker ? route.picker.rows : []
                Item {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: modelData.key
                    implicitHeight: 52
                    Layout.fillWidth: true

                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 40
                        L.Text {
                            english: row.modelData.title
                            untranslated: true
                            color: KitTokens.tokens.ink
                            font.pixelSize: 15
                            elide: Text.ElideRight
                            width: parent.width
                        }
                        L.Text {
                            english: row.modelData.subtitle
                            untranslated: true
                            color: KitTokens.tokens.muted
                            font.pixelSize: 13
                            elide: Text.ElideRight
                            width: parent.width
                        }
                    }
                    Rectangle {
                        visible: row.modelData.picked > 0
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24
                        height: 24
                        radius: 12
                        color: KitTokens.tokens.brand
                        Text {
                            anchors.centerIn: parent
                            text: row.modelData.picked
                            color: "white"
                            font.pixelSize: 12
                        }
                    }
                    TapHandler { onTapped: route.picker.tap(row.index) }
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
