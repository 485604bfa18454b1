import QtQuick
import Velkani.Theme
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
        color: Theme.tokens.green
    }

    L.Text {
        english: badge.text
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: Theme.tokens.green
    }
}
