import QtQuick
import QtQuick.Layouts
import QtMultimedia
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The camera in its plain mode: the live preview, a photo, or a clip held
// to its length limit with the recording pill. Closes with {"path",
// "isVideo", "viewOnce"}, or nothing when closed. Without a working camera
// it says why and offers Close. While recording, only the video button
// acts: close and Escape do nothing.
DesktopRoute {
    id: route

    readonly property bool recording: camera.clip.recording
    readonly property real buttonSize: Math.max(40, Math.min(72, (width - 56) / 5))

    dismissible: !recording

    CameraCapture {
        id: camera
        videoOutput: preview
        onCaptured: result => route.finish(result)
    }
    Component.onCompleted: camera.start()

    Rectangle {
        objectName: "camera-page"
        anchors.fill: parent
        color: "black"

        VideoOutput {
            id: preview
            anchors.fill: parent
            visible: camera.errorText === ""
            fillMode: VideoOutput.PreserveAspectFit
        }
        KitSpinner {
            anchors.centerIn: parent
            visible: camera.errorText === "" && !camera.ready
            color: "white"
        }

        ColumnLayout {
            objectName: "camera-error"
            anchors.centerIn: parent
            visible: camera.errorText !== ""
            spacing: 14
            Item {
                implicitWidth: 48
                implicitHeight: 48
                Layout.alignment: Qt.AlignHCenter
                ComposerIcon {
                    anchors.centerIn: parent
                    name: "camera"
                    color: "white"
                    size: 44
                }
                // Crossed out.
                Rectangle {
                    anchors.centerIn: parent
                    width: 56
                    height: 2.5
                    radius: 1
                    rotation: 45
                    color: "white"
                }
            }
            L.Text {
                objectName: "camera-error-text"
                english: camera.errorText
                color: "white"
                font.pixelSize: 15
                Layout.alignment: Qt.AlignHCenter
            }
            VelkaniButton {
                objectName: "camera-error-close"
                label: "Close"
                kind: "secondary"
                Layout.alignment: Qt.AlignHCenter
                onClicked: route.finish(undefined)
            }
        }

        Rectangle {
            objectName: "camera-rec-pill"
            visible: route.recording
            x: 16
            y: 16
            height: 30
            width: pillRow.implicitWidth + 22
            radius: height / 2
            color: "#99000000"
            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 10
                    height: 10
                    radius: 5
                    color: "#E53935"
                }
                Text {
                    text: camera.clip.pillText
                    color: "white"
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
        }

        Rectangle {
            objectName: "camera-close-btn"
            anchors { top: parent.top; right: parent.right; margins: 16 }
            width: 44
            height: 44
            radius: 22
            color: "#66000000"
            Accessible.role: Accessible.Button
            Accessible.name: L.Lang.translate("Close camera", L.Lang.revision)
            KitIcon {
                anchors.centerIn: parent
                name: "close"
                color: "white"
            }
            MouseArea {
                anchors.fill: parent
                onClicked: if (!route.recording) route.finish(undefined)
            }
        }

        RowLayout {
            objectName: "camera-controls"
            visible: camera.errorText === ""
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 28 }
            Item { Layout.fillWidth: true; implicitHeight: route.buttonSize }
            CaptureButton {
                objectName: "camera-photo-btn"
                kind: "photo"
                size: route.buttonSize
                label: L.Lang.translate("Take photo", L.Lang.revision)
                enabled: camera.ready && !route.recording
                Layout.fillWidth: true
                Layout.maximumWidth: route.buttonSize
                Layout.alignment: Qt.AlignHCenter
                onTapped: camera.capture()
            }
            Item { Layout.fillWidth: true; implicitHeight: route.buttonSize }
            CaptureButton {
                objectName: "camera-video-btn"
                kind: "video"
                recording: route.recording
                size: route.buttonSize
                label: L.Lang.translate(route.recording ? "Stop recording" : "Record video", L.Lang.revision)
                Layout.fillWidth: true
                Layout.maximumWidth: route.buttonSize
                Layout.alignment: Qt.AlignHCenter
                onTapped: camera.toggleRecording()
            }
            Item { Layout.fillWidth: true; implicitHeight: route.buttonSize }
        }
    }
}
