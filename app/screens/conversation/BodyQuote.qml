import QtQuick
import Velkani.Theme

// The quoted message above a reply: its text in a rounded block with a bar
// on the left; a tap anywhere on it jumps to the quoted message.
Rectangle {
    id: quote

    property string text
    property bool mine: false
    property real maxWidth

    signal tapped()

    readonly property var ink: mine ? Theme.outgoing : Theme.incoming

    implicitWidth: Math.min(maxWidth, quoted.implicitWidth + 20)
    implicitHeight: quoted.height + 12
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
        width: Math.max(0, quote.width - 20)
        text: quote.text
        color: quote.ink.quoteInk
        font.pixelSize: 13
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
    }

    TapHandler {
        onTapped: quote.tapped()
    }
}
