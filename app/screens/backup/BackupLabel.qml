import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// A section heading above a panel of the backup screens: the text (already
// upper case) muted, bold, 12 px, spaced 0.4.
L.Text {
    topPadding: 18
    bottomPadding: 8
    font.pixelSize: 12
    font.bold: true
    font.letterSpacing: 0.4
    color: KitTokens.tokens.muted
}
