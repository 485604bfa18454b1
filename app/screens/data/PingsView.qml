import QtQuick
import QtQuick.Layouts
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens
import Velkani.L10n as L

// The Pings list as the Data tab shows it: the selected Pings in their
// groups, each card in the pings card colour, keyed "ping-card-" and its id
// (the highlighted one by the tab's key); a tap opens the Ping's chat.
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
        spacing: 12
        IconOrb {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: "notifications_off"
            diameter: 64
        }
        L.Text {
            objectName: "pings-empty"
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            english: pings.screen.pingsEmptyText
            font.pixelSize: 14
            color: Theme.tokens.muted
        }
    }

    delegate: Column {
        id: group

        required property var modelData

        width: pings.width
        spacing: 8

        Text {
            text: group.modelData.label
            font.pixelSize: 14
            font.weight: Font.Bold
            color: Theme.tokens.ink
        }
        Repeater {
            model: group.modelData.pings

            CardTint {
                id: card

                required property var modelData

                objectName: modelData.key
                width: group.width
                colour: pings.screen.pingsColour.a > 0 ? pings.screen.pingsColour : undefined

                SurfaceCard {
                    width: card.width
                    implicitHeight: column.implicitHeight + 24
                    outlined: card.modelData.highlighted
                    fill: card.modelData.highlighted ? Qt.rgba(KitTokens.tokens.brand.r, KitTokens.tokens.brand.g,
                        KitTokens.tokens.brand.b, 0.18) : card.tinted ? card.colour : "transparent"

                    ColumnLayout {
                        id: column
                        width: parent.width
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: card.modelData.title
                            font.pixelSize: 14
                            font.weight: Font.Bold
                            font.strikeout: card.modelData.done
                            elide: Text.ElideRight
                            color: card.tokens.ink
                        }
                        Text {
                            Layout.fillWidth: true
                            visible: text !== ""
                            text: card.modelData.action
                            font.pixelSize: Math.round(12.5)
                            elide: Text.ElideRight
                            color: card.tokens.ink2
                        }
                        Text {
                            text: card.modelData.when
                            font.pixelSize: Math.round(11.5)
                            color: card.tokens.muted
                        }
                    }
                    TapHandler { onTapped: pings.screen.openPing(card.modelData.id) }
                }
            }
        }
    }
}
