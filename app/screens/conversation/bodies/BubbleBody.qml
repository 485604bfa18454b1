import QtQuick
import QtQuick.Layouts
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The content column inside a message bubble: the header rows (forwarded,
// group sender, Focus source, reply quote, view-once label), the body the
// message's state and kind call for, then the caption, the link card, the
// labels and the footer. The frame hands it the footer to place: at the end
// of the text when the body has one, else as a row of its own.
ColumnLayout {
    id: column

    property string contactId
    property string messageId
    property var memberIds: []
    property int albumSize: 0
    property bool mine: false
    // The widest the body may be, from the frame.
    property real maxWidth: 0
    // The screen: a tap on the reply quote jumps through it.
    property ConversationController controller
    // The frame's footer (time and status); none draws no footer.
    property Component footer
    // A tap on the reply quote jumps at once; a bubble that tells taps from
    // double taps itself turns this off and jumps after the wait.
    property bool quoteJumps: true

    readonly property var ink: mine ? Theme.outgoing : Theme.incoming
    readonly property color mutedInk: mine ? Qt.rgba(Theme.tokens.outInk.r, Theme.tokens.outInk.g,
        Theme.tokens.outInk.b, 0.85) : Theme.tokens.muted
    // Header rows and the rows below the media sit inside when the media
    // fills the bubble.
    readonly property real inset: facts.edgeToEdge ? 10 : 0
    readonly property real innerWidth: Math.max(0, maxWidth - 2 * inset)
    readonly property int side: mine ? Qt.AlignRight : Qt.AlignLeft

    function keyed(key) {
        return L.Lang.keyed(key, L.Lang.revision)
    }

    objectName: "bubble-body-" + messageId
    spacing: 4

    BubbleBodyFacts {
        id: facts
        contactId: column.contactId
        messageId: column.messageId
    }

    // The parts few messages show are made only for the messages that
    // show them: a row builds the fewest objects, and each it does not
    // build is one less to follow the state on every change.
    Loader {
        active: facts.forwardedText !== ""
        visible: active
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        sourceComponent: Row {
            objectName: "body-forwarded"
            spacing: 4
            BodyIcon {
                objectName: "body-forwarded-icon"
                anchors.verticalCenter: parent.verticalCenter
                name: facts.forwardedMany ? "fast_forward" : "forward"
                size: 13
                color: column.mutedInk
            }
            L.Text {
                objectName: "body-forwarded-text"
                anchors.verticalCenter: parent.verticalCenter
                english: facts.forwardedText
                color: column.mutedInk
                font.pixelSize: Math.round(11.5)
                font.italic: true
            }
        }
    }

    Loader {
        active: facts.senderShown
        visible: active
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        sourceComponent: BodySourceRow {
            objectName: "body-sender"
            maxWidth: column.innerWidth
            accountId: facts.senderAccountId
            label: facts.senderLabel
            colour: column.ink.name
        }
    }

    Loader {
        active: facts.focusShown
        visible: active
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        sourceComponent: BodySourceRow {
            objectName: "body-focus-source"
            maxWidth: column.innerWidth
            accountId: facts.focusAccountId
            label: facts.focusLabel
            isMe: facts.focusIsMe
            colour: column.ink.name
        }
    }

    Loader {
        active: facts.quoteShown
        visible: active
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        Layout.fillWidth: true
        Layout.maximumWidth: column.innerWidth
        sourceComponent: BodyQuote {
            objectName: "body-reply-quote"
            // Inside a bubble the bubble's own press takes the tap.
            enabled: column.quoteJumps
            maxWidth: column.innerWidth
            text: facts.quoteText
            mine: column.mine
            contactId: column.contactId
            messageId: column.messageId
            onTapped: {
                if (column.controller && facts.quoteReference !== "")
                    column.controller.jumpToMessage(facts.quoteReference)
            }
        }
    }

    Loader {
        active: facts.viewOnceLabelShown
        visible: active
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        sourceComponent: Row {
            objectName: "body-view-once-label"
            spacing: 4
            BodyIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "fire"
                size: 13
                color: column.ink.text
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: column.keyed("view_once")
                color: column.ink.text
                font.pixelSize: Math.round(11.5)
                font.weight: Font.DemiBold
            }
        }
    }

    // The body: one of these shows.
    Loader {
        active: facts.body === "deleted"
        visible: active
        Layout.alignment: column.side
        Layout.maximumWidth: column.innerWidth
        sourceComponent: Text {
            objectName: "body-deleted"
            text: column.keyed("msg_deleted")
            color: column.mutedInk
            font.pixelSize: 14
            font.italic: true
            wrapMode: Text.Wrap
        }
    }

    Loader {
        active: facts.body === "flagged"
        visible: active
        Layout.alignment: column.side
        Layout.preferredWidth: Math.min(column.innerWidth, 260)
        sourceComponent: FlaggedTextCard {
            colour: column.ink.text
            onReveal: () => facts.revealFlagged()
            onMute: facts.muteOffered ? () => facts.muteWarnings() : null
        }
    }

    Loader {
        active: facts.body === "viewOnceLocked"
        visible: active
        Layout.alignment: column.side
        sourceComponent: ViewOnceRow {
            objectName: "body-view-once-locked"
            contactId: column.contactId
            messageId: column.messageId
        }
    }

    Loader {
        active: facts.body === "viewOnceOpened"
        visible: active
        Layout.alignment: column.side
        sourceComponent: Row {
            objectName: "body-view-once-opened"
            spacing: 6
            BodyIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "check_circle_outline"
                size: 18
                color: column.mutedInk
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: column.keyed("view_once_opened")
                color: column.mutedInk
                font.pixelSize: 14
            }
        }
    }

    MentionText {
        objectName: "body-message-text"
        visible: facts.body === "text"
        Layout.alignment: column.side
        contactId: column.contactId
        mine: column.mine
        maxWidth: column.innerWidth
        text: facts.body === "text" ? facts.bodyText : ""
        colour: column.ink.text
        footer: facts.footerPlacement === "inline" ? column.footer : null
    }

    // A photo or video: its thumbnail, or for an album row the album grid.
    Loader {
        active: column.albumSize > 1 && facts.body === "preview"
        visible: active
        Layout.alignment: column.side
        sourceComponent: AlbumGrid {
            contactId: column.contactId
            messageId: column.messageId
            mine: column.mine
        }
    }
    // The preview bodies below each tell by themselves whether the message
    // is of their kind; only a message with a preview body makes them.
    Loader {
        id: mediaThumb
        readonly property string thumbKind: item ? item.thumbKind : ""
        active: column.albumSize <= 1 && facts.body === "preview"
        visible: active && thumbKind !== ""
        Layout.alignment: column.side
        sourceComponent: MediaThumb {
            contactId: column.contactId
            messageId: column.messageId
            mine: column.mine
            boxWidth: Math.min(column.maxWidth > 0 ? column.maxWidth : 260, 280)
        }
    }

    // A document, a location, a poll or a contact card.
    Loader {
        id: bodyCard
        readonly property string kind: item ? item.kind : ""
        active: facts.body === "preview"
        visible: active && kind !== ""
        Layout.alignment: column.side
        sourceComponent: BodyCard {
            contactId: column.contactId
            messageId: column.messageId
        }
    }

    // A payment request: its card.
    Loader {
        id: payCard
        readonly property bool pay: item ? item.pay : false
        active: facts.body === "preview"
        visible: active && pay
        Layout.alignment: column.side
        sourceComponent: PayCard {
            contactId: column.contactId
            messageId: column.messageId
        }
    }

    // A voice note: its player card.
    Loader {
        id: voiceCard
        readonly property bool voice: item ? item.voice : false
        active: facts.body === "preview"
        visible: active && voice
        Layout.alignment: column.side
        sourceComponent: VoiceNoteCard {
            contactId: column.contactId
            messageId: column.messageId
            mine: column.mine
        }
    }

    // A face reaction: its reaction view or placeholder, made only for one.
    Loader {
        objectName: "body-expression"
        active: facts.body === "expression"
        visible: active
        Layout.alignment: column.side
        sourceComponent: VuvaruZovuBubble {
            contactId: column.contactId
            messageId: column.messageId
        }
    }

    // The kinds whose own bodies come later stand as their preview line.
    Loader {
        active: facts.body === "preview" && column.albumSize <= 1 && mediaThumb.thumbKind === ""
            && bodyCard.kind === "" && !voiceCard.voice && !payCard.pay
        visible: active
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        sourceComponent: BodyText {
            objectName: "body-kind-line"
            maxWidth: column.innerWidth
            text: facts.bodyText
            colour: column.ink.text
            fontSize: 14
        }
    }

    Loader {
        active: facts.captionShown
        visible: active
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        Layout.bottomMargin: facts.edgeToEdge ? 6 : 0
        sourceComponent: MentionText {
            objectName: "body-caption"
            contactId: column.contactId
            mine: column.mine
            maxWidth: column.innerWidth
            text: facts.caption
            colour: column.ink.text
            footer: facts.footerPlacement === "inline" ? column.footer : null
        }
    }

    Loader {
        active: facts.linkCardShown
        visible: active
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        Layout.topMargin: 6
        Layout.maximumWidth: column.innerWidth
        sourceComponent: LinkCard {
            id: linkCard
            objectName: "body-link-card"
            maxWidth: Math.min(column.innerWidth, 320)
            title: facts.linkTitle
            host: facts.linkHost
            description: facts.linkDescription
            image: facts.linkImage
            mine: column.mine
            tappable: true
            onTapped: facts.openLink(linkCard)
        }
    }

    Loader {
        active: facts.labels.length > 0
        visible: active
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        Layout.maximumWidth: column.innerWidth
        sourceComponent: BodyLabels {
            objectName: "body-labels"
            labels: facts.labels
            mine: column.mine
            // Every message with the label, starting at this bubble.
            onTap: label => {
                if (column.controller)
                    column.controller.hits.searchLabelFrom(label, column.messageId)
            }
        }
    }

    Loader {
        objectName: "body-footer-row"
        active: facts.known && facts.footerPlacement === "row" && column.footer !== null
        visible: active
        sourceComponent: column.footer
        Layout.alignment: Qt.AlignRight
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        Layout.bottomMargin: facts.edgeToEdge ? 6 : 0
    }
}
