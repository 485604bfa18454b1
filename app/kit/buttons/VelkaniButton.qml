import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// The app's stadium button in three kinds: "primary" (the living gradient),
// "secondary" (second surface with a divider edge) and "danger". Disabled
// or busy it is half transparent and ignores presses; busy shows a spinner.
Item {
    id: button

    property string label
    property string icon
    property string kind: "primary"
    property bool busy: false
    readonly property bool interactive: enabled && !busy
    readonly property color ink: kind === "danger" ? "white"
        : kind === "secondary" ? KitTokens.tokens.ink : KitTokens.tokens.onBrand

    signal clicked()

    readonly property real iconSpace: icon !== "" ? 27 : 0
    // From the label's own width, so a narrowed label cannot shrink the button.
    implicitWidth: labelText.implicitWidth + iconSpace + 40
    implicitHeight: 48
    opacity: interactive ? 1 : 0.5

    Rectangle {
        anchors.fill: parent
        radius: 24
        gradient: button.kind === "primary" ? living : null
        color: button.kind === "danger" ? KitTokens.tokens.danger : KitTokens.tokens.surface2
        border.width: button.kind === "secondary" ? 1 : 0
        border.color: KitTokens.tokens.divider
        clip: true

        PressOverlay { radius: 24; ink: button.ink; pressed: area.pressed }
    }

    LivingGradient { id: living }

    KitSpinner {
        anchors.centerIn: parent
        visible: button.busy
        size: 20
        stroke: 2.2
        color: button.ink
    }

    Row {
        id: content
        anchors.centerIn: parent
        visible: !button.busy
        spacing: 8

        GradientIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.icon !== "" && button.kind === "secondary"
            name: button.icon
            size: 19
        }
        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.icon !== "" && button.kind !== "secondary"
            name: button.icon
            size: 19
            color: button.ink
        }
        L.Text {
            id: labelText
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, button.width - 40 - button.iconSpace)
            english: button.label
            color: button.ink
            font.pixelSize: 15
            font.weight: Font.ExtraBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: button.interactive
        onClicked: button.clicked()
    }
}
