import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The chats whose Pings the Pings section lists: a tick per chat that holds
// Pings, at most half the window high. It closes with the ticked chat ids,
// or with none of them for "All :Handles"; dismissed, it closes with nothing.
SheetScroll {
    id: sheet

    property alias picked: picker.picked
    readonly property alias picker: picker

    objectName: "ping-handles-sheet"
    spacing: 10

    PingHandlesPicker { id: picker }

    L.Text {
        x: 20
        width: parent.width - 40
        english: "Show the Pings set in these chats. None ticked shows every :Handle."
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Theme.tokens.muted
    }
    L.Text {
        objectName: "ping-handles-none"
        visible: picker.chats.length === 0
        x: 20
        english: "No Pings yet."
        font.pixelSize: 14
        color: Theme.tokens.muted
    }
    ListView {
        id: list
        width: parent.width
        height: Math.min(contentHeight, (sheet.Window.height || 800) / 2)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: picker.chats

        delegate: Item {
            id: row
            required property var modelData
            objectName: "ping-handle-" + modelData.id
            width: list.width
            height: 52

            InitialsAvatar {
                id: avatar
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                size: 30
                name: row.modelData.initials
                avatarPath: row.modelData.avatar
                group: row.modelData.group
                focusCollection: row.modelData.focus
            }
            L.Text {
                anchors { left: avatar.right; leftMargin: 12; right: count.left; rightMargin: 10
                    verticalCenter: parent.verticalCenter }
                english: row.modelData.name
                untranslated: true
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 15
                color: Theme.tokens.ink
            }
            Text {
                id: count
                anchors { right: tick.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
                text: row.modelData.count
                font.pixelSize: 12
                color: Theme.tokens.muted
            }
            Rectangle {
                id: tick
                objectName: "ping-handle-tick"
                anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                width: 22
                height: 22
                radius: 6
                color: row.modelData.on ? KitTokens.tokens.brand : "transparent"
                border.width: row.modelData.on ? 0 : 2
                border.color: Theme.tokens.muted
                KitIcon {
                    anchors.centerIn: parent
                    visible: row.modelData.on
                    name: "check"
                    size: 16
                    color: KitTokens.tokens.onBrand
                }
            }
            TapHandler { onTapped: picker.toggle(row.modelData.id) }
        }
    }
    VelkaniButtonBar {
        x: 20
        width: parent.width - 40
        gap: 10
        VelkaniButton {
            objectName: "ping-handles-done"
            label: picker.doneLabel
            icon: "check"
            onClicked: KitScopes.routeOf(sheet).finish(Array.from(picker.picked))
        }
        VelkaniButton {
            objectName: "ping-handles-all"
            kind: "secondary"
            label: "All :Handles"
            icon: "group"
            onClicked: KitScopes.routeOf(sheet).finish([])
        }
    }
}
