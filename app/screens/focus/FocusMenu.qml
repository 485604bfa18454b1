import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// The Focus menu's entries, in order; a tap closes the sheet with the
// entry's key and the list runs it.
Column {
    id: menu

    objectName: "focus-menu"
    width: parent ? parent.width : 360
    topPadding: 4
    bottomPadding: 12

    Repeater {
        model: [
            { key: "forward", label: "Forward Focus", icon: "forward", danger: false },
            { key: "share", label: "Share Focus", icon: "share", danger: false },
            { key: "export", label: "Export Focus", icon: "download", danger: false },
            { key: "clear", label: "Clear Focus", icon: "cleaning", danger: true },
            { key: "delete", label: "Delete Focus", icon: "delete_outline", danger: true }
        ]

        delegate: Item {
            id: entry

            required property var modelData

            objectName: "focus-menu-" + modelData.key
            width: menu.width
            height: 52

            FocusIcon {
                id: glyph
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                name: entry.modelData.icon
                size: 22
                color: entry.modelData.danger ? KitTokens.tokens.danger : KitTokens.tokens.green
            }
            L.Text {
                anchors { left: glyph.right; leftMargin: 8; right: parent.right; rightMargin: 20
                    verticalCenter: parent.verticalCenter }
                english: entry.modelData.label
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: entry.modelData.danger ? KitTokens.tokens.danger : KitTokens.tokens.ink
            }
            TapHandler { onTapped: KitScopes.routeOf(entry).finish(entry.modelData.key) }
        }
    }
}
