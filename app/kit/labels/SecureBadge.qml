import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// A small lock and a short text in green.
Row {
    id: badge

    property string text

    spacing: 5

    KitIcon {
        anchors.verticalCenter: parent.verticalCenter
        name: "lock"
        size: 12
        color: KitTokens.tokens.green
    }

    L.Text {
        english: badge.text
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: KitTokens.tokens.green
    }
}
