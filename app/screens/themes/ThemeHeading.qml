import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// A section heading of the theme editor, with the muted line under it.
Column {
    id: heading

    property string text
    property string line

    width: parent ? parent.width : 0
    topPadding: 20
    bottomPadding: 12
    spacing: 6

    L.Text {
        width: heading.width
        english: heading.text
        color: KitTokens.tokens.ink
        font.pixelSize: 17
        font.weight: Font.Black
    }
    L.Text {
        objectName: heading.objectName !== "" ? heading.objectName + "-line" : ""
        visible: heading.line !== ""
        width: heading.width
        english: heading.line
        wrapMode: Text.Wrap
        lineHeight: 1.3
        color: KitTokens.tokens.muted
        font.pixelSize: 13
    }
}
