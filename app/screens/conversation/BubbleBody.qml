import QtQuick
import QtQuick.Layouts
import Velkani.Theme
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

    Row {
        objectName: "body-forwarded"
        visible: facts.forwardedText !== ""
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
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

    BodySourceRow {
        objectName: "body-sender"
        visible: facts.senderShown
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        maxWidth: column.innerWidth
        accountId: facts.senderAccountId
        label: facts.senderLabel
        colour: column.ink.name
    }

    BodySourceRow {
        objectName: "body-focus-source"
        visible: facts.focusShown
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        maxWidth: column.innerWidth
        accountId: facts.focusAccountId
        label: facts.focusLabel
        isMe: facts.focusIsMe
        colour: column.ink.name
    }

    BodyQuote {
        objectName: "body-reply-quote"
        visible: facts.quoteShown
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        Layout.fillWidth: true
        Layout.maximumWidth: column.innerWidth
        maxWidth: column.innerWidth
        text: facts.quoteText
        mine: column.mine
        onTapped: {
            if (column.controller && facts.quoteReference !== "")
                column.controller.jumpToMessage(facts.quoteReference)
        }
    }

    Row {
        objectName: "body-view-once-label"
        visible: facts.viewOnceLabelShown
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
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

    // The body: one of these shows.
    Text {
        objectName: "body-deleted"
        visible: facts.body === "deleted"
        Layout.alignment: column.side
        Layout.maximumWidth: column.innerWidth
        text: column.keyed("msg_deleted")
        color: column.mutedInk
        font.pixelSize: 14
        font.italic: true
        wrapMode: Text.Wrap
    }

    Row {
        objectName: "body-view-once-locked"
        visible: facts.body === "viewOnceLocked"
        Layout.alignment: column.side
        spacing: 6
        BodyIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "fire"
            size: 18
            color: Theme.tokens.magenta
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: column.keyed("view_once_tap")
            color: Theme.tokens.magenta
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }

    Row {
        objectName: "body-view-once-opened"
        visible: facts.body === "viewOnceOpened"
        Layout.alignment: column.side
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

    BodyText {
        objectName: "body-message-text"
        visible: facts.body === "text"
        Layout.alignment: column.side
        maxWidth: column.innerWidth
        text: facts.body === "text" ? facts.bodyText : ""
        colour: column.ink.text
        footer: facts.footerPlacement === "inline" ? column.footer : null
    }

    // The kinds whose own bodies come later stand as their preview line.
    BodyText {
        objectName: "body-kind-line"
        visible: facts.body === "preview"
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        maxWidth: column.innerWidth
        text: facts.body === "preview" ? facts.bodyText : ""
        colour: column.ink.text
        fontSize: 14
    }

    BodyText {
        objectName: "body-caption"
        visible: facts.captionShown
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        Layout.bottomMargin: facts.edgeToEdge ? 6 : 0
        maxWidth: column.innerWidth
        text: facts.caption
        colour: column.ink.text
        footer: facts.captionShown && facts.footerPlacement === "inline" ? column.footer : null
    }

    BodyLinkCard {
        objectName: "body-link-card"
        visible: facts.linkCardShown
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        maxWidth: column.innerWidth
        title: facts.linkTitle
        host: facts.linkHost
        mine: column.mine
        onTapped: facts.openLink()
    }

    BodyLabels {
        objectName: "body-labels"
        visible: facts.labels.length > 0
        Layout.alignment: column.side
        Layout.leftMargin: column.inset
        Layout.rightMargin: column.inset
        Layout.maximumWidth: column.innerWidth
        labels: facts.labels
        mine: column.mine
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
