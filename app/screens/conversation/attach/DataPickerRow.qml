import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L

// A voice note or document of the pick-from-Data list: the icon orb, the
// title over who it is from and when, and the picked badge.
Item {
    id: row

    required property var item
    property int position: 0

    signal tapped()

    objectName: item.key
    implicitHeight: 58

    Rectangle {
        id: orb
        anchors.verticalCenter: parent.verticalCenter
        width: 42
        height: 42
        radius: 21
        color: Theme.tokens.surface2
        ComposerIcon {
            anchors.centerIn: parent
            name: row.item.kind === "voice" ? "mic" : "doc"
            size: 24
            color: KitTokens.tokens.green
        }
    }
    Column {
        anchors.left: orb.right
        anchors.leftMargin: 12
        anchors.right: badge.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        L.Text {
            objectName: "data-row-title"
            width: parent.width
            english: row.item.title
            untranslated: row.item.named
            color: KitTokens.tokens.ink
            font.pixelSize: 15
            elide: Text.ElideRight
        }
        L.Text {
            objectName: "data-row-subtitle"
            width: parent.width
            english: row.item.subtitle
            untranslated: true
            color: KitTokens.tokens.muted
            font.pixelSize: 13
            elide: Text.ElideRight
        }
    }
    PickedBadge {
        id: badge
        objectName: "data-picked"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: position > 0 ? 24 : 0
        position: row.position
    }
    TapHandler { onTapped: row.tapped() }
}
