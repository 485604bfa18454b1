import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// "Private", "Secure", "Direct", each after a dot, in the brand colour.
Row {
    id: tagline

    property real size: 15

    objectName: "velkani-tagline"
    spacing: size * 0.9

    Repeater {
        model: ["Private", "Secure", "Direct"]

        Row {
            required property string modelData

            spacing: tagline.size * 0.38

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: tagline.size * 0.52
                height: width
                radius: width / 2
                color: KitTokens.tokens.brand
            }
            L.Text {
                anchors.verticalCenter: parent.verticalCenter
                english: parent.modelData
                color: KitTokens.tokens.brand
                font.pixelSize: tagline.size
                font.weight: Font.ExtraBold
                font.letterSpacing: -0.2
            }
        }
    }
}
