import QtQuick
import Velkani.Kit

// The round mark over a picked or unpicked item while something is picked:
// a check in the accent colour, or an empty circle, over a 35 % black disc.
Rectangle {
    property bool picked: false

    width: 22
    height: 22
    radius: 11
    color: Qt.rgba(0, 0, 0, 0.35)
    border.width: picked ? 0 : 2
    border.color: "white"

    Rectangle {
        visible: parent.picked
        anchors.fill: parent
        radius: width / 2
        color: KitTokens.tokens.brand
        DataIcon { anchors.centerIn: parent; name: "check"; size: 16; color: "white" }
    }
}
