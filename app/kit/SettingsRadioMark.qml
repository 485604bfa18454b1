import QtQuick
import Velkani.Theme

// A radio ring whose dot grows in when selected.
Rectangle {
    id: mark

    property bool selected: false

    width: 22
    height: 22
    radius: 11
    color: "transparent"
    border.width: 2
    border.color: selected ? Theme.tokens.brand
        : Qt.rgba(Theme.tokens.muted.r, Theme.tokens.muted.g, Theme.tokens.muted.b, 0.7)

    Behavior on border.color { ColorAnimation { duration: 120 } }

    Rectangle {
        anchors.centerIn: parent
        width: mark.selected ? 11 : 0
        height: width
        radius: width / 2
        color: Theme.tokens.brand

        Behavior on width { NumberAnimation { duration: 120 } }
    }
}
