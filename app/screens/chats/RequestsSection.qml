import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The message requests: the caption with their number, each request's row
// and answers in one card, and what the sender cannot see until accepted.
Column {
    id: section

    // The requests' contact ids, in the list's order.
    property var ids: []

    objectName: "chats-requests"
    width: parent ? parent.width : implicitWidth
    spacing: 10

    Row {
        spacing: 8

        GradientText {
            anchors.verticalCenter: parent.verticalCenter
            english: "MESSAGE REQUESTS"
            font.pixelSize: Math.round(11.5)
            font.weight: Font.ExtraBold
            font.letterSpacing: 1.2
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(20, count.implicitWidth + 12)
            height: count.implicitHeight + 4
            radius: height / 2
            gradient: LivingGradient {}

            Text {
                id: count
                objectName: "chats-requests-count"
                anchors.centerIn: parent
                text: String(section.ids.length)
                font.pixelSize: Math.round(10.5)
                font.weight: Font.Bold
                color: KitTokens.tokens.onBrand
            }
        }
    }

    GlassCard {
        id: card
        width: parent.width
        padding: 4

        Column {
            width: card.width - 2 * (card.padding + card.edge)

            Repeater {
                model: section.ids

                delegate: Column {
                    required property string modelData
                    required property int index

                    width: parent.width
                    spacing: 2
                    bottomPadding: 8

                    Rectangle {
                        objectName: "chats-request-divider-" + index
                        visible: index > 0
                        x: 60
                        width: parent.width - 60
                        height: 1
                        color: KitTokens.tokens.divider
                    }
                    ChatRow {
                        contactId: modelData
                        accent: KitTokens.tokens.cyan
                        archived: false
                        blocked: false
                        showCircle: true
                    }
                    RequestActions {
                        x: 60
                        width: parent.width - 60
                        contactId: modelData
                    }
                }
            }
        }
    }

    L.Text {
        width: parent.width
        english: "They can’t see that you’ve read this, that you’re typing, or your photo — nothing goes back until you accept. Replying accepts."
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: KitTokens.tokens.muted
    }
}
