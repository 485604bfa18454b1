import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// The on/off mark of toggle rows: a scalloped square with a check or a
// no-entry sign, and the word ON or OFF under it.
Column {
    id: badge

    property bool on: false
    property bool enabled: true

    objectName: "on-off-badge"
    spacing: 3
    opacity: enabled ? 1 : 0.45

    ScallopShape {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 30
        height: 30
        fillColor: badge.on ? KitTokens.tokens.brand
            : Qt.rgba(KitTokens.tokens.muted.r, KitTokens.tokens.muted.g, KitTokens.tokens.muted.b, 0.55)

        KitIcon {
            visible: badge.on
            anchors.centerIn: parent
            name: "check"
            size: 16
            color: KitTokens.tokens.onBrand
        }

        // The no-entry block.
        Rectangle {
            visible: !badge.on
            anchors.centerIn: parent
            width: 12
            height: 3
            radius: 1.5
            color: "white"
        }
    }

    L.Text {
        anchors.horizontalCenter: parent.horizontalCenter
        english: badge.on ? "ON" : "OFF"
        font.pixelSize: 10
        font.weight: Font.ExtraBold
        font.letterSpacing: 0.8
        color: badge.on ? KitTokens.tokens.brand : KitTokens.tokens.muted
    }
}
