import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit
import Velkani.L10n as L

// A compact icon button of the Data tab's bar and cards, with its tooltip;
// a highlighted one draws its icon in the accent colour.
Item {
    id: button

    property string icon
    property string tooltip
    property bool highlighted: false
    property color ink: KitTokens.tokens.ink2
    property real iconSize: 22

    signal tapped()

    implicitWidth: 44
    implicitHeight: 40

    DataIcon {
        anchors.centerIn: parent
        name: button.icon
        size: button.iconSize
        color: button.highlighted ? KitTokens.tokens.brand : button.ink
    }
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && button.tooltip !== ""
    ToolTip.text: L.Lang.translate(button.tooltip, L.Lang.revision)
    TapHandler { onTapped: button.tapped() }
}
