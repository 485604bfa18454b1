import QtQuick
import Velkani.Theme
import Velkani.L10n as L

// A section heading of the add-on pages: bold, larger than the rows.
L.Text {
    property bool first: false

    width: parent ? parent.width : 0
    topPadding: first ? 4 : 22
    bottomPadding: 8
    wrapMode: Text.Wrap
    font.pixelSize: 17
    font.bold: true
    color: Theme.tokens.ink
}
