import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// A 1.4 px accent ring around a page-coloured body, 52 px high.
Item {
    id: button

    property string label
    property string icon
    property real buttonHeight: 52

    signal clicked()

    implicitWidth: parent ? parent.width : content.implicitWidth + 40
    implicitHeight: buttonHeight
    opacity: enabled ? 1 : 0.5

    Rectangle {
        anchors.fill: parent
        radius: 28
        gradient: LivingGradient {}
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 1.4
        radius: 27
        color: KitTokens.tokens.page
        clip: true

        PressOverlay { radius: 27; ink: KitTokens.tokens.ink; pressed: area.pressed }
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8

        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.icon !== ""
            name: button.icon
            size: 19
            color: KitTokens.tokens.ink
        }
        L.Text {
            anchors.verticalCenter: parent.verticalCenter
            english: button.label
            color: KitTokens.tokens.ink
            font.pixelSize: Math.round(15.5)
            font.weight: Font.Bold
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
