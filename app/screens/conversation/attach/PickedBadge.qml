import QtQuick
import Velkani.Kit

// The round accent badge of a picked item: its place in the picking order,
// from 1; hidden while the item is not picked.
Rectangle {
    property int position: 0

    visible: position > 0
    width: 24
    height: 24
    radius: 12
    color: KitTokens.tokens.brand
    border.width: 2
    border.color: "white"

    Text {
        objectName: "data-picked-number"
        anchors.centerIn: parent
        text: parent.position
        color: KitTokens.tokens.onBrand
        font.pixelSize: 12
        font.weight: Font.Bold
    }
}
