import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit

// The topics of an Echo as tinted pills that wrap: the icon in the topic's
// colour, then its label; hovering shows the label. Unknown codes are left
// out, and with none left the piece takes no space. Give it a width: the
// chips wrap within it.
Item {
    id: chips

    property var codes: []

    readonly property var shown: TopicTable.topics(chips.codes)
    readonly property real columnGap: 6
    readonly property real rowGap: 4

    visible: shown.length > 0
    implicitWidth: shown.length > 0 ? Math.max(0, flow.implicitWidth - columnGap) : 0
    implicitHeight: shown.length > 0 ? Math.max(0, flow.implicitHeight - rowGap) : 0

    // Each chip carries its gaps on its right and below, so columns and
    // rows keep different spacing; the last ones fall outside the piece.
    Flow {
        id: flow
        width: chips.width + chips.columnGap

        Repeater {
            model: chips.shown

            Item {
                required property var modelData

                width: pill.width + chips.columnGap
                height: pill.height + chips.rowGap

                Rectangle {
                    id: pill
                    objectName: "topic-chip-" + parent.modelData.code
                    readonly property color tone: parent.modelData.colour

                    width: row.implicitWidth + 16
                    height: row.implicitHeight + 6
                    radius: height / 2
                    color: Qt.rgba(tone.r, tone.g, tone.b, 0.14)
                    border.width: 1
                    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.45)

                    Row {
                        id: row
                        anchors.centerIn: parent
                        spacing: 5

                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: pill.parent.modelData.icon
                            font.family: TopicTable.iconFamily
                            font.pixelSize: 16
                            color: pill.tone
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: pill.parent.modelData.label
                            // 12.4 px: pixel sizes are whole, points (at 96 per inch) are not.
                            font.pointSize: 12.4 * 0.75
                            font.weight: Font.ExtraBold
                            color: pill.tone
                        }
                    }

                    HoverHandler {
                        id: hover
                    }
                    ToolTip.visible: hover.hovered
                    ToolTip.text: parent.modelData.label
                }
            }
        }
    }
}
