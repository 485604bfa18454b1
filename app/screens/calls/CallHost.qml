import QtQuick
import QtQuick.Controls.Basic
import Velkani.Screens

// The call layer: a navigator of its own whose first page is the call
// screen, so the audio output sheet and the note editor open above the call
// and not behind it. Keyboard focus does not leave it by Tab.
StackView {
    id: host

    objectName: "call.host"
    focus: true
    initialItem: CallOverlay {
        openPage: (component, properties) => host.push(component, properties)
    }
    pushEnter: null
    pushExit: null
    popEnter: null
    popExit: null
}
