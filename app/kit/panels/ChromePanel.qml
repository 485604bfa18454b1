import QtQuick
import Velkani.Theme

// A padded panel in the chrome panel box (fill, popup edge, radius 16);
// `fill` replaces the box's fill.
Rectangle {
    id: panel

    default property alias content: inner.data
    property real leftPadding: 12
    property real topPadding: 12
    property real rightPadding: 12
    property real bottomPadding: 12
    property color fill: Theme.chrome.popupFill

    implicitWidth: inner.childrenRect.width + leftPadding + rightPadding
    implicitHeight: inner.childrenRect.height + topPadding + bottomPadding
    color: fill
    radius: 16
    border.color: Theme.chrome.popupEdge
    border.width: Theme.chrome.edgeWidth

    Item {
        id: inner
        x: panel.leftPadding
        y: panel.topPadding
        width: panel.width - panel.leftPadding - panel.rightPadding
        height: panel.height - panel.topPadding - panel.bottomPadding
    }
}
