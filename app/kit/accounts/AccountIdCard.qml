import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// An account id on a card; a tap copies it and says so.
Rectangle {
    id: card

    property string accountId
    property string label
    property string copiedMessage

    objectName: "account-id-card"
    implicitHeight: column.implicitHeight + 20
    radius: 10
    color: KitTokens.tokens.surface2
    border.width: 1
    border.color: KitTokens.tokens.border

    Column {
        id: column
        x: 12
        y: 10
        width: card.width - 24 - 24
        spacing: 2

        L.Text {
            english: card.label
            font.pixelSize: 11
            color: KitTokens.tokens.muted
        }

        Text {
            width: parent.width
            text: card.accountId
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            color: KitTokens.tokens.ink
        }
    }

    KitIcon {
        anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
        name: "copy"
        size: 18
        color: KitTokens.tokens.muted
    }

    TapHandler {
        onTapped: {
            KitLabels.copy(card.accountId)
            NoticeSlot.show(card, card.copiedMessage, "success", 1600)
        }
    }
}
