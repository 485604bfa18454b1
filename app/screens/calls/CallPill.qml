import QtQuick
import Velkani.Screens

// The one-to-one call's pill while it is minimised: the peer and the
// running time; a tap brings the call screen back.
ActiveCallPill {
    objectName: "call.call-pill"
    visible: pill.shown
    icon: pill.icon
    label: pill.label
    glow: true
    width: parent ? parent.width : 400
    onTapped: pill.restore()

    CallPillController { id: pill }
}
