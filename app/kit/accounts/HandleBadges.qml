import QtQuick
import Velkani.Kit

// The badges after a name: a verified seal (green, or the brand gradient's
// green for the official account) and a star, after a leading gap.
Row {
    id: badges

    property bool verified: false
    property bool starred: false
    property bool official: false
    property real iconSize: 16
    property real gap: 4

    visible: verified || starred

    Item { width: badges.gap; height: 1 }

    Text {
        objectName: "handle-verified"
        visible: badges.verified
        text: "\u2714"
        font.pixelSize: badges.iconSize
        color: KitTokens.tokens.green
    }

    Item {
        objectName: "handle-badge-spacer"
        visible: badges.verified && badges.starred
        width: 0.22 * badges.iconSize
        height: 1
    }

    Text {
        objectName: "handle-starred"
        visible: badges.starred
        text: "\u2605"
        font.pixelSize: badges.iconSize
        color: KitTokens.tokens.warn
    }
}
