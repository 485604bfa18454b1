import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// What a swipe uncovers behind the row: an icon and its label, 26 px from
// the edge it is uncovered at.
Item {
    id: hint

    property string icon
    property string label
    // The label comes translated already (a keyed text).
    property bool translated: false
    property color color
    // At the right edge (the action swipe), else at the left (the reply).
    property bool atRight: false

    clip: true

    Row {
        x: hint.atRight ? hint.width - width - 26 : 26
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        layoutDirection: hint.atRight ? Qt.RightToLeft : Qt.LeftToRight

        Loader {
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: hint.icon === "reply" ? bubbleIcon : kitIcon
        }
        L.Text {
            anchors.verticalCenter: parent.verticalCenter
            english: hint.label
            untranslated: hint.translated
            color: hint.color
            font.pixelSize: Math.round(13.5)
            font.bold: true
        }
    }

    Component {
        id: bubbleIcon
        BubbleIcon { name: hint.icon; size: 22; color: hint.color }
    }
    Component {
        id: kitIcon
        KitIcon { name: hint.icon; size: 22; color: hint.color }
    }
}
