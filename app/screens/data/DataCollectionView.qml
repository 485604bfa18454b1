import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens
import Velkani.L10n as L

// The hub's grouped list: per group its heading (the chat when grouping by
// chat, else the label; the count; a check box for the whole group), then
// its items as Media tiles three to a row or as rows and cards. While
// nothing is picked a long press picks an item; while something is, a tap
// picks or unpicks it and a mark shows which are picked.
ListView {
    id: list

    required property FilesScreenState screen

    objectName: "data-collection"
    clip: true
    spacing: 8
    model: screen.rows
    reuseItems: false

    L.Text {
        objectName: "data-nothing"
        visible: list.count === 0
        anchors.centerIn: parent
        english: "Nothing here with these filters."
        color: Theme.tokens.muted
    }

    delegate: Item {
        id: entry

        required property string kind
        required property int group
        required property string label
        required property string contactId
        required property int count
        required property bool allPicked
        required property var items
        // One mark per item; changes alone when something is picked.
        required property var picked
        required property string avatarPath

        width: list.width
        height: kind === "heading" ? 36 : kind === "tiles" ? tileSize : body.height
        readonly property real tileSize: (width - 12) / 3

        Row {
            visible: entry.kind === "heading"
            objectName: visible ? "data-group-" + entry.group : ""
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 8

            InitialsAvatar {
                id: headingAvatar
                objectName: "data-group-avatar"
                visible: entry.contactId !== ""
                anchors.verticalCenter: parent.verticalCenter
                size: 22
                name: entry.label
                avatarPath: entry.avatarPath
                group: entry.contactId.startsWith("g:")
                focusCollection: entry.contactId.startsWith("f:")
            }
            Text {
                id: headingLabel
                objectName: "data-group-label"
                anchors.verticalCenter: parent.verticalCenter
                // The free width: the row less the avatar, count and box.
                width: Math.min(implicitWidth, parent.width - parent.spacing * 3 - headingCount.width
                    - headingCheck.width - (headingAvatar.visible ? headingAvatar.width : 0))
                elide: Text.ElideRight
                maximumLineCount: 1
                text: entry.label
                font.pixelSize: 14
                font.weight: Font.Bold
                color: Theme.tokens.ink
            }
            Text {
                id: headingCount
                anchors.verticalCenter: parent.verticalCenter
                text: String(entry.count)
                font.pixelSize: 12
                color: Theme.tokens.muted
            }
            // Picks the whole group, or unpicks it when all of it is picked.
            Rectangle {
                id: headingCheck
                readonly property bool checked: entry.allPicked
                objectName: "data-group-check-" + entry.group
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                radius: 4
                color: checked ? KitTokens.tokens.brand : "transparent"
                border.width: checked ? 0 : 1.5
                border.color: Theme.tokens.muted
                Accessible.role: Accessible.CheckBox
                Accessible.checked: checked
                DataIcon {
                    anchors.centerIn: parent
                    visible: headingCheck.checked
                    name: "check"
                    size: 16
                    color: KitTokens.tokens.onBrand
                }
                TapHandler { onTapped: list.screen.pickGroup(entry.group) }
            }
        }

        Row {
            visible: entry.kind === "tiles"
            spacing: 6
            Repeater {
                model: entry.kind === "tiles" ? entry.items : []
                Item {
                    required property var modelData
                    required property int index
                    width: entry.tileSize
                    height: entry.tileSize
                    DataTile {
                        anchors.fill: parent
                        item: parent.modelData
                        onTapped: list.screen.tap(item.id)
                    }
                    Picking {
                        anchors.fill: parent
                        item: parent.modelData
                        picked: entry.picked[parent.index] === true
                    }
                }
            }
        }

        Loader {
            id: body
            active: entry.kind === "item"
            width: parent.width
            readonly property var item: entry.items.length > 0 ? entry.items[0] : ({})
            sourceComponent: !active ? null
                : body.item.kind === "voice" ? voiceCard
                : body.item.kind === "link" ? linkCard
                : mediaRow

            Component {
                id: mediaRow
                DataRow {
                    width: body.width
                    item: body.item
                    shareMark: body.item.kind === "file" && body.item.savable === true
                    onTapped: list.screen.tap(item.id)
                }
            }
            Component {
                id: voiceCard
                DataVoiceCard { item: body.item; screen: list.screen }
            }
            Component {
                id: linkCard
                DataLinkCard { item: body.item; screen: list.screen }
            }
            Picking {
                visible: entry.kind === "item"
                anchors.fill: parent
                item: body.item
                picked: entry.picked.length > 0 && entry.picked[0] === true
            }
        }
    }

    // Over an item while picking, taking its taps to pick; otherwise under
    // it, so the item's own controls (a voice card's play button) get their
    // presses first, and a long press elsewhere on it starts picking.
    component Picking: Item {
        id: picking
        property var item
        property bool picked: false
        z: list.screen.selecting ? 1 : -1
        // Taken here, so they never reach the item.
        MouseArea {
            anchors.fill: parent
            enabled: list.screen.selecting
            onClicked: list.screen.tap(picking.item.id)
        }
        TapHandler {
            enabled: !list.screen.selecting
            onLongPressed: list.screen.longPress(picking.item.id)
        }
        DataPickMark {
            objectName: "data-pick-" + (picking.item ? picking.item.id : "")
            visible: list.screen.selecting
            anchors { top: parent.top; right: parent.right; margins: 6 }
            picked: picking.picked
        }
    }
}
