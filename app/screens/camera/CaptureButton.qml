import QtQuick
import Velkani.Kit
import Velkani.Screens

// A round capture button of the camera: a ring in the brand gradient around
// a black disc with the core of its kind. The photo core is a white disc
// with a camera; the video core is red, a disc when idle and a rounded
// square while recording, when the whole button grows a little. Disabled it
// is faded and ignores taps.
Item {
    id: button

    property string kind: "photo"
    property bool recording: false
    property real size: 64
    property string label

    signal tapped()

    implicitWidth: size
    implicitHeight: size
    opacity: enabled ? 1 : 0.4
    scale: recording ? 1.08 : 1
    Accessible.role: Accessible.Button
    Accessible.name: label

    Behavior on scale { NumberAnimation { duration: 160 } }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        gradient: LivingGradient {}
    }
    Rectangle {
        anchors { fill: parent; margins: Math.max(3, button.size / 16) }
        radius: width / 2
        color: "black"
    }
    Rectangle {
        visible: button.kind === "photo"
        anchors.centerIn: parent
        width: button.size * 0.62
        height: width
        radius: width / 2
        color: "white"
        ComposerIcon {
            anchors.centerIn: parent
            name: "camera"
            color: "black"
            size: button.size * 0.34
        }
    }
    Rectangle {
        objectName: "camera-video-inner"
        visible: button.kind === "video"
        anchors.centerIn: parent
        width: button.size * (button.recording ? 0.4 : 0.62)
        height: width
        radius: button.recording ? button.size / 12 : width / 2
        color: "#E53935"
        Behavior on width { NumberAnimation { duration: 180 } }
        Behavior on radius { NumberAnimation { duration: 180 } }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: button.tapped()
    }
}
