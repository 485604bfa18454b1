import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// The emoji picker's bottom bar: the search button and its line.
Rectangle {
    id: bar

    signal searchRequested()

    implicitHeight: 40
    color: KitTokens.tokens.surface

    Item {
        id: button
        objectName: "emoji-search-open"
        x: 10
        width: 36
        height: parent.height

        GradientIcon {
            anchors.centerIn: parent
            name: "search"
            size: 22
        }
        TapHandler { onTapped: bar.searchRequested() }
    }
    L.Text {
        anchors { left: button.right; leftMargin: 6; verticalCenter: parent.verticalCenter }
        english: "Search every emoji"
        font.pixelSize: Math.round(12.5)
        color: KitTokens.tokens.muted
    }
}
