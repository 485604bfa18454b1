import QtQuick
import Velkani.Theme
import Velkani.L10n as L

// A muted line of the add-on pages: an introduction or what stands in for a list.
L.Text {
    width: parent ? parent.width : 0
    topPadding: 6
    bottomPadding: 6
    wrapMode: Text.Wrap
    lineHeight: 1.3
    font.pixelSize: 13
    color: Theme.tokens.muted
}
