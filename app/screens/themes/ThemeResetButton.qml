import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// The theme editor's centred text button that takes choices back, with its
// restart icon ("Back to the theme's own").
Item {
    id: button

    property string label

    signal clicked()

    width: parent ? parent.width : 0
    implicitHeight: 48
    opacity: enabled ? 1 : 0.45

    Row {
        anchors.centerIn: parent
        spacing: 8

        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "restart_alt"
            size: 20
            color: KitTokens.tokens.brand
        }
        L.Text {
            anchors.verticalCenter: parent.verticalCenter
            english: button.label
            color: KitTokens.tokens.brand
            font.pixelSize: Math.round(14.5)
            font.weight: Font.Bold
        }
    }

    TapHandler {
        enabled: button.enabled
        onTapped: button.clicked()
    }
}
