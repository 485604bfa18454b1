import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// The filled primary button of dialogs: the living gradient, or the danger
// colour; half transparent and inert when disabled.
Item {
    id: action

    property string label
    property bool danger: false

    signal clicked()

    implicitWidth: text.implicitWidth + 36
    implicitHeight: text.implicitHeight + 20
    opacity: enabled ? 1 : 0.5

    Rectangle {
        anchors.fill: parent
        radius: 22
        gradient: action.danger ? null : living
        color: KitTokens.tokens.danger
        clip: true

        PressOverlay { radius: 22; ink: KitTokens.tokens.onBrand; pressed: area.pressed }
    }

    LivingGradient { id: living }

    L.Text {
        id: text
        anchors.centerIn: parent
        english: action.label
        color: KitTokens.tokens.onBrand
        font.pixelSize: Math.round(14.5)
        font.weight: Font.ExtraBold
    }

    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: action.clicked()
    }
}
