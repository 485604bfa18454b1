import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// A small pill with the accent fill: icon and label in white.
Item {
    id: button

    property string label
    property string icon

    signal clicked()

    implicitWidth: content.implicitWidth + 36
    implicitHeight: content.implicitHeight + 18
    opacity: enabled ? 1 : 0.5

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        gradient: LivingGradient {}
        clip: true

        PressOverlay { radius: parent.radius; pressed: area.pressed }
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6

        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: button.icon
            size: 16
            color: "white"
        }
        L.Text {
            anchors.verticalCenter: parent.verticalCenter
            english: button.label
            color: "white"
            font.pixelSize: 14
            font.weight: Font.Bold
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        onClicked: button.clicked()
    }
}
