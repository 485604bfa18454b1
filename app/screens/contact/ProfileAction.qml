import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// An action button of the contact page: a gradient icon in a tap area with
// rounded corners; the label is its tooltip and its accessible name.
Item {
    id: action

    property string key
    property string label
    property string icon

    signal chosen(string key)

    objectName: "profile-action-" + key
    implicitHeight: 26 + 32
    Accessible.role: Accessible.Button
    Accessible.name: L.Lang.translate(label, L.Lang.revision)

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        clip: true
        PressOverlay {
            radius: 14
            pressed: tap.pressed
            ink: KitTokens.tokens.ink
        }
    }

    ProfileIcon {
        anchors.centerIn: parent
        name: action.icon
        size: 26
        color: KitTokens.tokens.green
    }

    TapHandler {
        id: tap
        onTapped: action.chosen(action.key)
    }
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: L.Lang.translate(label, L.Lang.revision)
}
