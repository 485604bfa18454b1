import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// One answer to a message request: a stadium pill, the living gradient for
// the primary answer, the second surface for the others.
Item {
    id: pill

    property string icon
    property string label
    property bool primary: false

    signal tapped()

    implicitWidth: content.implicitWidth + 24
    implicitHeight: content.implicitHeight + 14

    Rectangle {
        anchors.fill: parent
        visible: pill.primary
        radius: height / 2
        gradient: LivingGradient {}
    }

    Rectangle {
        anchors.fill: parent
        visible: !pill.primary
        radius: height / 2
        color: KitTokens.tokens.surface2
        border.width: 1
        border.color: KitTokens.tokens.divider
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 5

        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: pill.icon
            size: 15
            color: pill.primary ? KitTokens.tokens.onBrand : KitTokens.tokens.ink2
        }
        L.Text {
            anchors.verticalCenter: parent.verticalCenter
            english: pill.label
            font.pixelSize: Math.round(12.5)
            font.weight: Font.Bold
            color: pill.primary ? "white" : KitTokens.tokens.ink2
        }
    }

    TapHandler { onTapped: pill.tapped() }
}
