import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit
import Velkani.Screens

// One character of the reactions tray's header: its face covering a 38 px
// disc (its initial while no face has loaded), ringed in the brand colour
// when chosen.
Item {
    id: bubble

    property ExpressiveTray tray
    property string character
    property string name
    property string initial
    property bool chosen: false

    signal picked()

    objectName: "tray-char-" + character
    width: 38
    height: 38
    Accessible.name: name
    Accessible.role: Accessible.Button
    ToolTip.text: name
    ToolTip.visible: hover.hovered && name !== ""

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: KitTokens.tokens.surface2
    }
    Text {
        objectName: "tray-char-initial"
        visible: !face.loaded
        anchors.centerIn: parent
        text: bubble.initial
        color: KitTokens.tokens.ink
        font.pixelSize: 15
        font.weight: Font.Bold
    }
    TrayCharacterFace {
        id: face
        objectName: "tray-char-face"
        anchors.fill: parent
        tray: bubble.tray
        character: bubble.character
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: bubble.chosen ? 2.5 : 1
        border.color: bubble.chosen ? KitTokens.tokens.brand : KitTokens.tokens.border
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: bubble.picked() }
}
