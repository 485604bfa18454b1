import QtQuick
import Velkani.Theme

// The message's private labels as small chips.
Flow {
    id: strip

    property var labels: []
    property bool mine: false

    spacing: 4

    Repeater {
        model: strip.labels
        Rectangle {
            required property string modelData
            width: chip.implicitWidth + 14
            height: chip.implicitHeight + 4
            radius: height / 2
            color: Theme.tokens.surface2
            Text {
                id: chip
                anchors.centerIn: parent
                text: modelData
                color: Theme.tokens.ink2
                font.pixelSize: Math.round(11.5)
            }
        }
    }
}
