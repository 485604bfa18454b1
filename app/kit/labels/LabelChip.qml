import QtQuick
import Velkani.Kit

// One label as a pill: the icon, then the label in bold. Selected, it takes
// the brand fill and the on-brand ink; otherwise the second surface, a
// border and muted ink. A tap anywhere on it calls `onTap`.
Rectangle {
    id: chip

    property string label
    property bool selected: false
    property var onTap: null
    property string icon

    readonly property color content: selected ? KitTokens.tokens.onBrand : KitTokens.tokens.muted

    implicitWidth: row.implicitWidth + 24
    implicitHeight: 34
    radius: height / 2
    color: selected ? KitTokens.tokens.brand : KitTokens.tokens.surface2
    border.width: selected ? 0 : 1
    border.color: KitTokens.tokens.border

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6

        KitIcon {
            visible: chip.icon !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: chip.icon
            size: 16
            color: chip.content
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            // The user's own word: never looked up in the language pack.
            text: chip.label
            font.pixelSize: 13
            font.weight: Font.Bold
            color: chip.content
        }
    }

    TapHandler {
        onTapped: {
            if (typeof chip.onTap === "function")
                chip.onTap()
        }
    }
}
