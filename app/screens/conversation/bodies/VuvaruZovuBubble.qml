import QtQuick
import Velkani.Kit
import Velkani.Screens

// The body of a face-reaction message: the reaction of the installed pack
// with its face, or the placeholder leading to the reaction packs.
Item {
    id: bubble

    property string contactId
    property string messageId

    objectName: "vuvaru-zovu-" + messageId
    implicitWidth: bubbleFacts.shown === "reaction" ? bubbleFacts.side : placeholder.implicitWidth
    implicitHeight: bubbleFacts.shown === "reaction" ? bubbleFacts.side : placeholder.implicitHeight

    VuvaruZovuFacts {
        id: bubbleFacts
        contactId: bubble.contactId
        messageId: bubble.messageId
    }

    VuvaruZovuComposite {
        objectName: "vuvaru-zovu-reaction"
        visible: bubbleFacts.shown === "reaction"
        width: bubbleFacts.side
        height: bubbleFacts.side
        facts: bubbleFacts
        play: bubbleFacts.play
        radius: bubbleFacts.radius
    }

    Rectangle {
        id: placeholder
        objectName: "vuvaru-zovu-placeholder"
        visible: bubbleFacts.shown === "unreadable" || bubbleFacts.shown === "missing"
        implicitWidth: 180
        implicitHeight: content.implicitHeight + 28
        width: implicitWidth
        height: implicitHeight
        radius: 14
        color: Qt.rgba(KitTokens.tokens.surface2.r, KitTokens.tokens.surface2.g, KitTokens.tokens.surface2.b, 0.6)
        border.width: 1
        border.color: KitTokens.tokens.border

        Column {
            id: content
            x: 14
            y: 14
            width: parent.width - 28
            spacing: 6

            BodyIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "theater"
                size: 30
                color: KitTokens.tokens.muted
            }
            Text {
                objectName: "vuvaru-zovu-placeholder-text"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: bubbleFacts.placeholder
                color: KitTokens.tokens.muted
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }
        TapHandler {
            objectName: "vuvaru-zovu-get-pack"
            enabled: bubbleFacts.shown === "missing"
            onTapped: bubbleFacts.getPack(bubble)
        }
    }
}
