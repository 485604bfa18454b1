import QtQuick
import Velkani.Theme

// The card of a message's link: the page's title and host in the side's
// card colours; a tap opens the page in the browser.
Rectangle {
    id: card

    property string title
    property string host
    property bool mine: false
    property real maxWidth

    signal tapped()

    readonly property var ink: mine ? Theme.outgoing : Theme.incoming

    implicitWidth: maxWidth
    implicitHeight: lines.height + 16
    radius: 10
    color: ink.card

    Column {
        id: lines
        x: 10
        y: 8
        width: card.width - 20
        spacing: 2

        Text {
            objectName: "link-card-title"
            width: parent.width
            visible: text !== ""
            text: card.title
            color: card.ink.cardInk
            font.bold: true
            font.pixelSize: Math.round(13.5)
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Text {
            objectName: "link-card-host"
            width: parent.width
            text: card.host
            color: Theme.tokens.muted
            font.pixelSize: 12
            elide: Text.ElideRight
        }
    }

    TapHandler {
        onTapped: card.tapped()
    }
}
