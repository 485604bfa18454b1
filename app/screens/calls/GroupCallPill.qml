import QtQuick
import Velkani.Screens

// The minimised group call across the top: "::" + the group's name and the
// head count; a tap opens the call screen again through its owner.
ActiveCallPill {
    id: groupPill

    readonly property string callName: pill.callName

    objectName: "gcall-pill"
    icon: "groups"
    label: pill.label
    glow: false
    width: parent ? parent.width : 400

    GroupCallPillController { id: pill }
}
