import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.Media
import Velkani.Screens

// The quoted message above a reply: its text in a rounded block with a bar
// on the left; a tap anywhere on it jumps to the quoted message.
Rectangle {
    id: quote

    property string text
    property bool mine: false
    property real maxWidth
    // The reply whose quote this is: its quoted photo, poster, sticker,
    // link image, Flash or profile photo stands beside the text.
    property string contactId
    property string messageId

    signal tapped()

    readonly property var ink: mine ? Theme.outgoing : Theme.incoming

    readonly property real thumbSpace: thumb.kind !== "" ? 36 + 8 : 0

    implicitWidth: Math.min(maxWidth, quoted.implicitWidth + 20 + thumbSpace)
    implicitHeight: Math.max(quoted.height, thumbSpace > 0 ? 36 : 0) + 12

    QuoteThumbFacts {
        id: thumb
        contactId: quote.contactId
        messageId: quote.messageId
    }
    radius: 8
    color: ink.quote

    Rectangle {
        width: 3
        height: parent.height
        radius: 1.5
        color: quote.ink.quoteBar
    }

    Text {
        id: quoted
        objectName: "reply-quote-text"
        x: 11
        y: 6
        width: Math.max(0, quote.width - 20 - quote.thumbSpace)
        text: quote.text
        color: quote.ink.quoteInk
        font.pixelSize: 13
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }

    Rectangle {
        objectName: thumb.key
        visible: thumb.kind !== ""
        anchors { right: parent.right; rightMargin: 6; verticalCenter: parent.verticalCenter }
        width: 36
        height: 36
        radius: 6
        clip: true
        color: Theme.tokens.surface2
        gradient: thumb.kind.startsWith("flash") && thumb.kind !== "flash-ended" ? brandFill : null

        LivingGradient { id: brandFill }

        SealedImage {
            anchors.fill: parent
            visible: thumb.path !== "" && thumb.kind !== "avatar"
            path: visible ? thumb.path : ""
            mediaKey: thumb.mediaKey
            fit: thumb.kind === "sticker" ? SealedPicture.Contain : SealedPicture.Cover
            cacheWidth: 120
        }
        InitialsAvatar {
            visible: thumb.kind === "avatar"
            anchors.centerIn: parent
            size: 36
            name: thumb.initials
            avatarPath: thumb.kind === "avatar" ? thumb.path : ""
        }
        Text {
            visible: thumb.kind === "flash-text"
            anchors.centerIn: parent
            text: "Aa"
            color: "white"
            font.pixelSize: Math.round(36 * 0.36)
            font.weight: Font.ExtraBold
        }
    }

    TapHandler {
        onTapped: quote.tapped()
    }
}
