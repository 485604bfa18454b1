import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// One entry of a chat's actions sheet: a full-width row with its icon (the
// gradient icon, or a plain one in the danger colour) and its label.
Item {
    id: tile

    property string icon
    property string label
    property bool danger: false

    signal tapped()

    width: parent ? parent.width : 0
    implicitHeight: Math.max(20, text.implicitHeight) + 28

    Rectangle {
        anchors.fill: parent
        color: KitTokens.tokens.ink
        opacity: hover.hovered ? 0.05 : 0
    }
    GradientIcon {
        visible: !tile.danger
        x: 18
        anchors.verticalCenter: parent.verticalCenter
        name: tile.icon
        size: 20
    }
    KitIcon {
        visible: tile.danger
        x: 18
        anchors.verticalCenter: parent.verticalCenter
        name: tile.icon
        size: 20
        color: KitTokens.tokens.danger
    }
    L.Text {
        id: text
        objectName: "chat-action-label"
        x: 50
        width: tile.width - x - 18
        anchors.verticalCenter: parent.verticalCenter
        english: tile.label
        elide: Text.ElideRight
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: tile.danger ? KitTokens.tokens.danger : KitTokens.tokens.ink
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: tile.tapped() }
}
