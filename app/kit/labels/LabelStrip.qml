import QtQuick
import Velkani.Theme
import Velkani.Kit

// A message's private labels as small chips under its bubble; a zero-size
// box when it has none. On the user's own messages the chips are white text
// on white at 18 %, on others' the secondary ink on that ink at 8 %.
// `onTap` receives the tapped label.
Flow {
    id: strip

    property var labels: []
    property bool mine: false
    property var onTap: null

    readonly property color ink: mine ? "white" : KitTokens.tokens.ink2

    spacing: 4

    Repeater {
        model: strip.labels

        Rectangle {
            required property string modelData

            objectName: "label-chip-" + modelData
            width: chipText.implicitWidth + 14
            height: chipText.implicitHeight + 4
            radius: height / 2
            color: Qt.rgba(strip.ink.r, strip.ink.g, strip.ink.b, strip.mine ? 0.18 : 0.08)

            Text {
                id: chipText
                anchors.centerIn: parent
                text: modelData
                color: strip.ink
                font.pixelSize: 11
                font.weight: Font.Bold
            }
            TapHandler {
                onTapped: {
                    if (typeof strip.onTap === "function")
                        strip.onTap(modelData)
                }
            }
        }
    }
}
