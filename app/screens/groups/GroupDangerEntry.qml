import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// A danger entry of the group information sheet: icon and title in the
// danger colour, the whole row tappable.
Item {
    id: entry

    property string icon
    property string title

    signal tapped()

    implicitHeight: visible ? 52 : 0

    KitIcon {
        id: glyph
        anchors.verticalCenter: parent.verticalCenter
        name: entry.icon
        size: 22
        color: Theme.tokens.danger
    }

    L.Text {
        anchors { left: glyph.right; leftMargin: 14; right: parent.right; verticalCenter: parent.verticalCenter }
        english: entry.title
        font.pixelSize: Math.round(14.5)
        font.weight: Font.DemiBold
        color: Theme.tokens.danger
        maximumLineCount: 1
        elide: Text.ElideRight
    }

    MouseArea {
        anchors.fill: parent
        onClicked: entry.tapped()
    }
}
