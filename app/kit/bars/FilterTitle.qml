import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// The current filter in an app bar: "Label:" then the value in green, scaled
// down (never up) to fit.
Item {
    id: title

    property string label
    property string value

    implicitHeight: row.implicitHeight

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        transformOrigin: Item.Left
        scale: Math.min(1, title.width / Math.max(1, implicitWidth))

        L.Text {
            english: title.label
            text: L.Lang.translate(english, L.Lang.revision) + ":"
            font.pixelSize: 20
            font.weight: Font.Bold
            color: KitTokens.tokens.ink
        }

        Text {
            text: title.value
            font.pixelSize: 20
            font.weight: Font.Bold
            color: KitTokens.tokens.green
        }
    }
}
