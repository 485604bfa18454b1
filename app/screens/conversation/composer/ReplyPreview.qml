import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The slim bar above the composer while a reply is armed: what the next
// send will quote, and a close button that disarms it.
Rectangle {
    id: bar

    property ConversationController controller

    objectName: "reply-preview"
    visible: facts.shown
    width: parent ? parent.width : implicitWidth
    implicitHeight: visible ? content.height + 16 : 0
    color: Theme.tokens.surface

    ReplyPreviewFacts {
        id: facts
        controller: bar.controller
    }

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.tokens.border
    }

    Row {
        id: content
        x: 14
        y: 8
        width: bar.width - 14 - 6
        spacing: 0

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 3
            height: 34
            radius: 2
            color: Theme.tokens.magenta
        }

        Item {
            width: 10
            height: 1
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: content.width - 13 - close.width
            spacing: 2

            Text {
                objectName: "reply-preview-heading"
                text: L.Lang.keyed("replying", L.Lang.revision)
                color: Theme.tokens.magenta
                font.pixelSize: Math.round(11.5)
                font.bold: true
            }
            Text {
                objectName: "reply-preview-snippet"
                width: parent.width
                text: facts.snippet
                color: Theme.tokens.ink2
                font.pixelSize: 13
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Item {
            id: close
            objectName: "reply-preview-close"
            anchors.verticalCenter: parent.verticalCenter
            width: 36
            height: 36

            GradientIcon {
                anchors.centerIn: parent
                name: "close"
                size: 20
            }
            TapHandler {
                onTapped: if (bar.controller) bar.controller.clearReply()
            }
        }
    }
}
