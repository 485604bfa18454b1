import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// The large call-to-action: full width, the accent fill, the label and an
// optional icon, or a spinner while busy. Disabled (or busy) it is half
// transparent and ignores taps.
Item {
    id: button

    property string label
    property string icon
    property bool busy: false
    property real buttonHeight: 56
    readonly property bool interactive: enabled && !busy

    signal clicked()

    implicitWidth: parent ? parent.width : content.implicitWidth + 40
    implicitHeight: buttonHeight
    opacity: interactive ? 1 : 0.5

    Rectangle {
        anchors.fill: parent
        radius: 28
        gradient: LivingGradient {}
        clip: true

        PressOverlay { radius: 28; ink: KitTokens.tokens.ink; pressed: area.pressed }
    }

    KitSpinner {
        objectName: "gradient-button-spinner"
        anchors.centerIn: parent
        visible: button.busy
        size: 22
        stroke: 2.4
        color: KitTokens.tokens.ink
    }

    Row {
        id: content
        anchors.centerIn: parent
        visible: !button.busy
        spacing: 8
        // Shrinks as a whole, never grows, when the label does not fit.
        scale: Math.min(1, (button.width - 40) / Math.max(1, implicitWidth))

        L.Text {
            anchors.verticalCenter: parent.verticalCenter
            english: button.label
            color: KitTokens.tokens.ink
            font.pixelSize: 17
            font.weight: Font.Bold
        }
        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.icon !== ""
            name: button.icon
            size: 20
            color: KitTokens.tokens.ink
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: button.interactive
        onClicked: button.clicked()
    }
}
