import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// The compose button's sheet: start a new group or add a contact. It
// closes with "group" or "handle"; the chat list acts once it is closed.
Column {
    id: menu

    objectName: "compose-menu"
    width: parent ? parent.width : 360
    topPadding: 10
    bottomPadding: 16
    spacing: 4

    SheetGrabber {
        anchors.horizontalCenter: parent.horizontalCenter
        bottomMargin: 8
    }

    component ComposeTile: Item {
        id: tile

        property string icon
        property string title
        property string subtitle
        property string choice

        width: menu.width
        implicitHeight: Math.max(44, texts.implicitHeight) + 20

        GradientIcon {
            id: glyph
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            name: tile.icon
            size: 24
        }

        Column {
            id: texts
            anchors { left: glyph.right; leftMargin: 16; right: parent.right; rightMargin: 20
                verticalCenter: parent.verticalCenter }
            spacing: 2

            L.Text {
                width: parent.width
                english: tile.title
                font.pixelSize: Math.round(15.5)
                font.weight: Font.Bold
                color: KitTokens.tokens.ink
            }
            L.Text {
                width: parent.width
                english: tile.subtitle
                wrapMode: Text.Wrap
                font.pixelSize: Math.round(12.5)
                color: KitTokens.tokens.muted
            }
        }

        TapHandler { onTapped: KitScopes.routeOf(tile).finish(tile.choice) }
    }

    ComposeTile {
        objectName: "compose-new-group"
        icon: "group_add"
        title: "Create ::New group"
        subtitle: "End-to-end encrypted, up to 64 members."
        choice: "group"
    }

    ComposeTile {
        objectName: "compose-add-handle"
        icon: "person_add"
        title: "Add :Handle"
        subtitle: "Pair by QR, link or Account ID"
        choice: "handle"
    }
}
