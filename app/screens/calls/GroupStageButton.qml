import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Screens

// A small round button over the stage: translucent dark with a thin light
// border and a white icon, its tooltip on hover.
Rectangle {
    id: button

    property string icon
    property string tooltip

    signal tapped()

    width: 36
    height: 36
    radius: 18
    color: Qt.rgba(0, 0, 0, 0.45)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.35)

    CallIcon { anchors.centerIn: parent; name: button.icon; size: 18; color: "white" }
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: L.Lang.translate(button.tooltip, L.Lang.revision)
    TapHandler { onTapped: button.tapped() }
}
