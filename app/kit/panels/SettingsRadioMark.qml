import QtQuick
import Velkani.Kit

// A radio ring whose dot grows in when selected.
Rectangle {
    id: mark

    property bool selected: false

    width: 22
    height: 22
    radius: 11
    color: "transparent"
    border.width: 2
    border.color: selected ? KitTokens.tokens.brand
        : Qt.rgba(KitTokens.tokens.muted.r, KitTokens.tokens.muted.g, KitTokens.tokens.muted.b, 0.7)

    Behavior on border.color { ColorAnimation { duration: 120 } }

    Rectangle {
        anchors.centerIn: parent
        width: mark.selected ? 11 : 0
        height: width
        radius: width / 2
        color: KitTokens.tokens.brand

        Behavior on width { NumberAnimation { duration: 120 } }
    }
}
