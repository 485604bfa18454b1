import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The row of a received view-once item not yet opened: a tap reveals it
// once and burns it. A text shows in a one-button dialog from its copy,
// closing by itself at the message's expiry or after the reveal time.
Row {
    id: row

    property string contactId
    property string messageId
    // The text of the dialog while it is open.
    property string revealedText

    function keyed(key) {
        return L.Lang.keyed(key, L.Lang.revision)
    }

    spacing: 6

    ViewOnceReveal {
        id: reveal
        contactId: row.contactId
        messageId: row.messageId
        onTextRevealed: (text, expiresAt, revealSec) => {
            row.revealedText = text
            textTimers.expiresAt = expiresAt
            textTimers.revealSec = revealSec
            Sheets.notice(row, {
                title: row.keyed("view_once"),
                icon: "fire",
                accent: Theme.tokens.magenta,
                label: row.keyed("view_once_done"),
                body: textBody
            })
        }
    }
    // Made outside the dialog so a row recycled meanwhile leaves no timer
    // behind: it dies with the dialog's body.
    property QtObject textTimers: QtObject {
        property real expiresAt: 0
        property real revealSec: 0
    }

    Component {
        id: textBody
        Text {
            id: body
            objectName: "view-once-text"
            text: row.revealedText
            textFormat: Text.PlainText
            color: Theme.tokens.ink
            lineHeight: 1.4
            wrapMode: Text.Wrap
            width: parent ? parent.width : 320
            RevealTimers {
                id: timers
                expiresAt: row.textTimers.expiresAt
                revealSec: row.textTimers.revealSec
                onCloseRequested: {
                    const route = KitScopes.routeOf(body)
                    if (route)
                        route.finish(undefined)
                }
            }
            Component.onCompleted: timers.start()
        }
    }

    BodyIcon {
        anchors.verticalCenter: parent.verticalCenter
        name: "fire"
        size: 18
        color: Theme.tokens.magenta
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: row.keyed("view_once_tap")
        color: Theme.tokens.magenta
        font.pixelSize: 14
        font.weight: Font.DemiBold
    }
    TapHandler {
        objectName: "view-once-tap"
        enabled: !reveal.running
        onTapped: reveal.reveal(row)
    }
}
