import QtQuick
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The round call control: its circle says the control's tone (plain, on,
// pending, locked, danger), the label stands 5 px under it. Only the circle
// takes taps; a control without an action takes none.
Item {
    id: button

    property string icon
    property string label
    property string tone: "plain"
    property color accent: KitTokens.tokens.brand
    property bool big: false
    property bool acts: true

    signal tapped()

    readonly property real diameter: CallLayout.diameter(Window.height, big)

    implicitWidth: Math.max(diameter, caption.implicitWidth)
    implicitHeight: diameter + 5 + caption.implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.selected: tone === "on"

    Item {
        id: circle
        objectName: "circle"
        width: button.diameter
        height: button.diameter
        anchors.horizontalCenter: parent.horizontalCenter

        // Plain and locked: a ring around a disc of the surface colour.
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            visible: button.tone === "plain" || button.tone === "locked"
            gradient: button.tone === "plain" ? ringGradient : null
            color: KitTokens.tokens.border
            opacity: button.tone === "plain" ? 0.55 : 1

            LivingGradient { id: ringGradient }
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: 1.6
            radius: width / 2
            visible: button.tone === "plain" || button.tone === "locked"
            color: Qt.rgba(KitTokens.tokens.surface.r, KitTokens.tokens.surface.g, KitTokens.tokens.surface.b, 0.92)
        }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            visible: button.tone === "on" || button.tone === "danger" || button.tone === "pending"
            color: button.tone === "danger" ? KitTokens.tokens.danger
                : button.tone === "pending" ? Qt.rgba(button.accent.r, button.accent.g, button.accent.b, 0.45)
                : button.accent
        }
        // The pending ring turns around the disc.
        KitSpinner {
            anchors.fill: parent
            visible: button.tone === "pending"
            size: button.diameter
            stroke: 2
            color: button.accent
        }
        CallIcon {
            anchors.centerIn: parent
            name: button.icon
            size: button.big ? 32 : 24
            color: button.tone === "plain" ? KitTokens.tokens.brand
                : button.tone === "locked" ? KitTokens.tokens.muted
                : button.tone === "danger" ? "white"
                : KitTokens.tokens.onBrand
        }
        TapHandler {
            enabled: button.acts
            onTapped: button.tapped()
        }
    }

    L.Text {
        id: caption
        objectName: "label"
        english: button.label
        untranslated: true
        anchors { top: circle.bottom; topMargin: 5; horizontalCenter: parent.horizontalCenter }
        width: Math.min(implicitWidth, 84)
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pointSize: 11.5 * 0.75
        font.weight: button.tone === "plain" || button.tone === "locked" ? Font.Medium : Font.Bold
        color: button.tone === "locked" ? KitTokens.tokens.muted
            : button.tone === "plain" ? KitTokens.tokens.ink2 : KitTokens.tokens.ink
    }
}
