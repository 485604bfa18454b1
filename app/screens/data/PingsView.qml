import QtQuick
import QtQuick.Layouts
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens
import Velkani.L10n as L

// The Pings list as the Data tab shows it: the selected Pings under their
// headings, each card in the Pings card colour, keyed "ping-card-" and its
// id (the highlighted one by the tab's key); a tap opens the Ping's detail.
// Without a Ping to show, a bell and one of the two empty texts.
ListView {
    id: pings

    required property FilesScreenState screen

    objectName: "pings-view"
    clip: true
    spacing: 10
    model: screen.pingGroups

    // Scrolls the card keyed `key` to 20 % of the list's height over 260 ms.
    function scrollTo(key) {
        for (let i = 0; i < pings.contentItem.children.length; ++i) {
            const found = pings.findIn(pings.contentItem.children[i], key)
            if (found) {
                const y = found.mapToItem(pings.contentItem, 0, 0).y
                scroll.to = Math.max(0, Math.min(y - pings.height * 0.2, pings.contentHeight - pings.height))
                scroll.restart()
                return
            }
        }
    }
    function findIn(item, key) {
        if (item.objectName === key)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = pings.findIn(item.children[i], key)
            if (found)
                return found
        }
        return null
    }
    NumberAnimation {
        id: scroll
        target: pings
        property: "contentY"
        duration: 260
        easing.type: Easing.OutCubic
    }

    Column {
        visible: pings.count === 0
        anchors.centerIn: parent
        width: parent.width - 40
        spacing: 12
        IconOrb {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: "notifications"
            accent: KitTokens.tokens.brand
            diameter: 64
        }
        L.Text {
            objectName: "pings-empty"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            english: pings.screen.pingsEmptyText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.tokens.muted
        }
    }

    delegate: Column {
        id: pingGroup

        required property var modelData

        width: pings.width
        spacing: 8

        // The heading: the chat's avatar and name when grouped by chat, else
        // the day, week, month or year; the number of its Pings at the end.
        RowLayout {
            objectName: "ping-heading-" + pingGroup.modelData.key
            width: pingGroup.width
            spacing: 8
            InitialsAvatar {
                visible: pingGroup.modelData.avatar
                size: 22
                name: pingGroup.modelData.initials || ""
                avatarPath: pingGroup.modelData.avatarPath || ""
                group: pingGroup.modelData.group === true
                focusCollection: pingGroup.modelData.focus === true
            }
            Text {
                objectName: "ping-heading-label"
                Layout.fillWidth: true
                text: pingGroup.modelData.label
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Bold
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.tokens.ink
            }
            Text {
                objectName: "ping-heading-count"
                text: pingGroup.modelData.pings.length
                font.pixelSize: 12
                color: Theme.tokens.muted
            }
        }
        Repeater {
            model: pingGroup.modelData.pings

            CardTint {
                id: tint

                required property var modelData

                width: pingGroup.width
                colour: pings.screen.pingsColour.a > 0 ? pings.screen.pingsColour : undefined

                PingCard {
                    width: tint.width
                    ping: tint.modelData
                    tokens: tint.tokens
                    color: tint.tinted ? tint.colour : "transparent"
                    onOpened: pings.screen.showPingDetail(tint.modelData.id)
                }
            }
        }
    }
}
