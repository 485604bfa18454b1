import QtQuick
import Velkani.L10n as L

// A message's text (or a caption) with the footer at its end: on the last
// line when it fits beside it, else on a line of its own at the end.
Item {
    id: body

    property alias text: label.english
    property bool untranslated: true
    property color colour
    property real maxWidth
    property Component footer
    property real fontSize: 15

    readonly property real gap: 6
    property real lastLineWidth: 0
    readonly property real footerWidth: foot.item ? foot.item.implicitWidth : 0
    readonly property real footerHeight: foot.item ? foot.item.implicitHeight : 0
    readonly property bool footerBeside: !foot.item || lastLineWidth + gap + footerWidth <= maxWidth

    implicitWidth: Math.min(maxWidth, Math.max(label.width,
        foot.item ? (footerBeside ? lastLineWidth + gap + footerWidth : footerWidth) : 0))
    implicitHeight: label.height + (footerBeside ? 0 : footerHeight)

    L.Text {
        id: label
        objectName: "body-text"
        width: Math.min(body.maxWidth, implicitWidth)
        untranslated: body.untranslated
        color: body.colour
        font.pixelSize: body.fontSize
        wrapMode: Text.Wrap
        onLineLaidOut: (line) => {
            if (line.isLast)
                body.lastLineWidth = line.implicitWidth
        }
    }

    Loader {
        id: foot
        objectName: "body-footer-inline"
        sourceComponent: body.footer
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
