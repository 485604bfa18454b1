import QtQuick
import Velkani.Kit

// Every Echo topic as a selectable chip in the table's order. The caller
// keeps the selection: a tap announces the whole new selection through
// `picked`, and nothing when a fourth topic is tapped.
Flow {
    id: picker

    property var selected: []

    signal picked(var codes)

    spacing: 6

    Repeater {
        model: TopicTable.everyTopic()

        Rectangle {
            id: chip
            required property var modelData
            readonly property color tone: modelData.colour
            readonly property bool chosen: picker.selected.indexOf(modelData.code) >= 0

            objectName: "topic-pick-" + modelData.code
            width: row.implicitWidth + 16
            height: 30
            radius: 8
            color: chosen ? Qt.rgba(tone.r, tone.g, tone.b, 0.18) : "transparent"
            border.width: 1
            border.color: Qt.rgba(tone.r, tone.g, tone.b, chosen ? 0.8 : 0.35)

            Row {
                id: row
                anchors.centerIn: parent
                spacing: 5

                Text {
                    visible: chip.chosen
                    anchors.verticalCenter: parent.verticalCenter
                    text: "check"
                    font.family: TopicTable.iconFamily
                    font.pixelSize: 16
                    color: chip.tone
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: chip.modelData.icon
                    font.family: TopicTable.iconFamily
                    font.pixelSize: 16
                    color: chip.tone
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: chip.modelData.label
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    color: KitTokens.tokens.ink
                }
            }

            TapHandler {
                onTapped: {
                    const next = TopicTable.toggled(picker.selected, chip.modelData.code)
                    if (next.join(",") !== Array.from(picker.selected).join(","))
                        picker.picked(next)
                }
            }
        }
    }
}
