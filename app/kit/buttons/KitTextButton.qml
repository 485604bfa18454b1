import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// A text action ("Cancel"). Stacked in a button bar it takes the bar's
// shared style: second surface, divider edge, stadium shape.
Item {
    id: button

    property string label
    property color ink: KitTokens.tokens.ink2
    // Set by a bar that stacks its buttons.
    property bool stacked: false

    signal clicked()

    implicitWidth: text.implicitWidth + (stacked ? 40 : 24)
    implicitHeight: stacked ? 48 : 40
    opacity: enabled ? 1 : 0.5

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: button.stacked ? KitTokens.tokens.surface2 : "transparent"
        border.width: button.stacked ? 1 : 0
        border.color: KitTokens.tokens.divider
        clip: true

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: KitTokens.tokens.ink
            opacity: area.pressed ? 0.06 : 0
        }
    }

    L.Text {
        id: text
        anchors.centerIn: parent
        english: button.label
        color: button.stacked ? KitTokens.tokens.ink : button.ink
        font.pixelSize: button.stacked ? 15 : Math.round(14.5)
        font.weight: Font.Bold
    }

    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
