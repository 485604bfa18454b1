import QtQuick

// The pressed feedback of a kit button: its ink at low opacity over the
// button's own shape while it is held.
Rectangle {
    property bool pressed: false
    property color ink: "white"

    anchors.fill: parent
    color: ink
    opacity: pressed ? 0.12 : 0
}
