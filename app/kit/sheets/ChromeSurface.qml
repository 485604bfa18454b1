import QtQuick
import Velkani.Theme

// The surface of every desktop panel: the chrome fill in the panel shape
// (radius 16, the popup edge), no shadow, content clipped. It is the panel
// scope that sheets opened from inside look for.
Rectangle {
    readonly property bool velkaniPanelScope: true

    color: Theme.chrome.popupFill
    radius: 16
    border.color: Theme.chrome.popupEdge
    border.width: Theme.chrome.edgeWidth
    clip: true
}
