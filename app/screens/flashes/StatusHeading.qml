import QtQuick
import Velkani.Theme
import Velkani.L10n as L

// A section heading of the Flashes page.
L.Text {
    leftPadding: 16
    topPadding: 14
    bottomPadding: 6
    color: Theme.tokens.muted
    font.pixelSize: 12
    font.bold: true
    font.letterSpacing: 1.2
}
