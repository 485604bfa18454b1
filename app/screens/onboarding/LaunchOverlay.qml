import QtQuick
import Velkani.Theme
import Velkani.Screens

// The splash over the whole window while the application state starts. It
// lifts when the state is ready, at the time cap, or early on a tap; then it
// fades for 220 ms, lets pointers through from the moment the fade is
// decided, and afterwards draws nothing.
Item {
    id: overlay
    objectName: "launch.overlay"

    // The application state's flags, bound by the shell.
    property bool loaded: false
    property bool dataReady: false
    property bool onboarded: false
    readonly property bool dismissed: timeline.dismissed
    readonly property bool gone: d.gone

    QtObject {
        id: d
        property bool gone: false
    }

    LaunchTimeline {
        id: timeline
        objectName: "launch.timeline"
        loaded: overlay.loaded
        dataReady: overlay.dataReady
        onboarded: overlay.onboarded
        onDismissedChanged: fadeOut.start()
    }

    NumberAnimation {
        target: timeline
        property: "elapsed"
        from: 0
        to: timeline.durationMs / 1000
        duration: timeline.durationMs
        running: true
    }

    Item {
        id: layer
        objectName: "launch.layer"
        anchors.fill: parent
        visible: !d.gone
        // A disabled item takes no pointer events: they reach the screens below.
        enabled: !timeline.dismissed

        NumberAnimation {
            id: fadeOut
            target: layer
            property: "opacity"
            to: 0
            duration: 220
            easing.type: Easing.OutQuad
            onFinished: d.gone = true
        }

        Rectangle {
            anchors.fill: parent
            color: Theme.tokens.surface
        }

        LaunchFrame {
            objectName: "launch.frame"
            anchors.centerIn: layer
            scale: timeline.swell
        }

        MouseArea {
            objectName: "launch.tap"
            anchors.fill: parent
            onClicked: timeline.tap()
        }
    }
}
