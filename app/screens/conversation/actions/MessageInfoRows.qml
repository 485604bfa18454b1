import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The info sheet's body: the heading and one time row per entry.
Column {
    id: body

    property MessageInfoController info: null

    spacing: 10

    Row {
        spacing: 8
        GradientIcon { anchors.verticalCenter: parent.verticalCenter; name: "info"; size: 20 }
        L.Text {
            anchors.verticalCenter: parent.verticalCenter
            english: "Message info"
            font.pixelSize: 16
            font.bold: true
            color: Theme.tokens.ink
        }
    }
    Repeater {
        model: body.info ? body.info.rows : []
        delegate: Row {
            required property var modelData
            objectName: "info-row-" + modelData.key
            spacing: 0
            L.Text {
                width: 100
                english: modelData.label
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.tokens.muted
            }
            L.Text {
                objectName: "info-value-" + modelData.key
                english: modelData.value
                font.pixelSize: 14
                color: modelData.muted ? Theme.tokens.muted : Theme.tokens.ink
            }
        }
    }
}
