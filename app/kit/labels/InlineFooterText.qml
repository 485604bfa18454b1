import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// A message's text with its footer at the bottom right: on the last line
// when that leaves room for an 8 px gap and the footer, else on a line of
// its own 2 px under the text, right-aligned. The text is the user's own
// and shown as it is. Embedded marks are the text's U+FFFC characters, one
// size per mark in `markSizes`. Given `spans` (see SpanDocument), the text
// is drawn from them instead: links, mentions and chips, each chip an item
// of `chip` (given `modelData`: { position, kind, account }) placed on the
// room the chip's mark takes; a tap on a link gives `linkActivated`.
Item {
    id: body

    property string text
    property color colour
    property real fontSize: 15
    // The width allowed; 0 (unbounded) takes the screen's width.
    property real maxWidth: 0
    property Component footer
    property var markSizes: []
    property var spans: []
    property color mentionColour: colour
    property Component chip

    signal linkActivated(string link)

    // Plain spans alone draw as plain text.
    readonly property bool styled: spans.some(span => span.kind !== "plain")
    readonly property Item shownText: styled ? spanView : label

    readonly property bool footerBelow: measure.footerBelow
    readonly property real footerWidth: foot.item ? foot.item.implicitWidth : 0
    readonly property real footerHeight: foot.item ? foot.item.implicitHeight : 0

    implicitWidth: footerBelow ? Math.max(shownText.width, footerWidth)
        : Math.min(measure.width, Math.max(shownText.width, measure.widthWithFooter))
    implicitHeight: footerBelow ? shownText.height + 2 + footerHeight
        : Math.max(shownText.height, footerHeight)

    InlineFooterLayout {
        id: measure
        text: body.styled ? spanDocument.measureText : body.text
        // Links and mentions are drawn heavier: measured bold, the footer
        // never runs into them.
        font: body.styled ? boldFont.font : label.font
        maxWidth: body.maxWidth
        footerSize: Qt.size(body.footerWidth, body.footerHeight)
        markSizes: body.markSizes
    }

    L.Text {
        id: label
        objectName: "inline-footer-text"
        visible: !body.styled
        x: body.footerBelow ? body.width - width : 0
        width: Math.min(measure.width, implicitWidth)
        english: body.text
        untranslated: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: body.colour
        font.pixelSize: body.fontSize
    }

    FontMetrics {
        id: boldFont
        font.family: label.font.family
        font.pixelSize: body.fontSize
        font.bold: true
    }

    SpanDocument {
        id: spanDocument
        document: spanView.textDocument
        spans: body.spans
        chipSizes: body.markSizes
        colour: body.colour
        mentionColour: body.mentionColour
        pixelSize: body.fontSize
    }

    // Read-only and disabled: taps and hovers are the body's, so the
    // bubble's own gestures keep working over the text.
    TextEdit {
        id: spanView
        objectName: "inline-footer-spans"
        visible: body.styled
        enabled: false
        readOnly: true
        textFormat: TextEdit.PlainText
        x: body.footerBelow ? body.width - width : 0
        width: Math.min(measure.width, implicitWidth)
        wrapMode: TextEdit.Wrap
        color: body.colour
        font.pixelSize: body.fontSize

        Repeater {
            model: body.styled && body.chip ? spanDocument.chips : []
            delegate: Loader {
                required property var modelData
                readonly property rect room: spanView.positionToRectangle(modelData.position + 1)
                sourceComponent: body.chip
                x: room.x - (item ? item.width : 0) - 2
                y: room.y + (room.height - (item ? item.height : 0)) / 2
            }
        }
    }

    HoverHandler {
        id: hover
        enabled: body.styled
        cursorShape: body.styled && spanView.linkAt(hover.point.position.x - spanView.x,
            hover.point.position.y - spanView.y) !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
    TapHandler {
        enabled: body.styled
        onTapped: (point) => {
            const link = spanView.linkAt(point.position.x - spanView.x, point.position.y - spanView.y)
            if (link !== "")
                body.linkActivated(link)
        }
    }

    Loader {
        id: foot
        objectName: "inline-footer"
        sourceComponent: body.footer
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
