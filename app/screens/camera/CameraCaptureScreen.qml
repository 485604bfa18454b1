import QtQuick
import QtQuick.Layouts
import QtMultimedia
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The full-screen camera: the live view with its capture controls, or the
// review of what was captured (or of the review path's video) with the
// one-time switch, the trim bar and Send. Closes with {"path", "isVideo",
// "viewOnce"}, or with nothing. While recording only the video button
// acts: close and Escape do nothing.
DesktopRoute {
    id: route

    property bool frontCameraFirst: false
    property string prompt
    property string reviewPath
    readonly property CameraCaptureController camera: controller
    readonly property real buttonSize: Math.max(40, Math.min(72, (width - 56) / 5))

    dismissible: false

    CameraCaptureController {
        id: controller
        frontCameraFirst: route.frontCameraFirst
        prompt: route.prompt
        reviewPath: route.reviewPath
        previewOutput: preview
        reviewOutput: reviewVideo
        onFinished: result => route.finish(result)
    }
    Component.onCompleted: controller.start()

    Rectangle {
        objectName: "camera-screen"
        anchors.fill: parent
        color: "black"
        focus: true
        Keys.onEscapePressed: controller.escape()

        // The live view.
        Item {
            id: live
            anchors.fill: parent
            visible: !controller.reviewing && controller.errorText === "" && !controller.opening

            VideoOutput {
                id: preview
                objectName: "camera-preview"
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectFit
            }
            KitSpinner {
                anchors.centerIn: parent
                visible: !controller.cameraReady
                color: "white"
            }
            RecPill {
                objectName: "camera-rec-pill"
                visible: controller.recording
                x: 16
                y: 16
                text: controller.pillText
            }
            RoundButton {
                objectName: "camera-close-btn"
                anchors { top: parent.top; right: parent.right; margins: 16 }
                icon: "close"
                label: "Close camera"
                onTapped: controller.close()
            }
            ColumnLayout {
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 28 }
                spacing: 18
                Rectangle {
                    objectName: "camera-prompt"
                    visible: route.prompt !== ""
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: promptText.implicitWidth + 32
                    implicitHeight: promptText.implicitHeight + 16
                    radius: 16
                    color: "#B3000000"
                    L.Text {
                        id: promptText
                        anchors.centerIn: parent
                        english: route.prompt
                        color: "white"
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
                RowLayout {
                    objectName: "camera-controls"
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true; implicitHeight: route.buttonSize }
                    CaptureButton {
                        objectName: "camera-photo-btn"
                        kind: "photo"
                        size: route.buttonSize
                        label: L.Lang.translate("Take photo", L.Lang.revision)
                        enabled: !controller.recording && !controller.busy
                        Layout.preferredWidth: route.buttonSize
                        onTapped: controller.takePhoto()
                    }
                    Item { Layout.fillWidth: true; implicitHeight: route.buttonSize }
                    CaptureButton {
                        objectName: "camera-video-btn"
                        visible: route.prompt === ""
                        kind: "video"
                        recording: controller.recording
                        size: route.buttonSize
                        label: L.Lang.translate(controller.recording ? "Stop recording" : "Record video", L.Lang.revision)
                        enabled: !controller.busy
                        Layout.preferredWidth: route.buttonSize
                        onTapped: controller.toggleVideo()
                    }
                    Item { visible: route.prompt === ""; Layout.fillWidth: true; implicitHeight: route.buttonSize }
                    RoundButton {
                        objectName: "camera-flip-btn"
                        visible: controller.cameraCount >= 2
                        icon: "flip"
                        label: "Switch camera"
                        Layout.preferredWidth: route.buttonSize
                        onTapped: controller.flip()
                    }
                    Item {
                        visible: controller.cameraCount < 2
                        implicitWidth: route.buttonSize
                        implicitHeight: route.buttonSize
                    }
                    Item { Layout.fillWidth: true; implicitHeight: route.buttonSize }
                }
            }
        }

        // The error view.
        ColumnLayout {
            objectName: "camera-error"
            anchors.centerIn: parent
            visible: !controller.reviewing && controller.errorText !== ""
            spacing: 14
            CameraIcon {
                name: "camera_off"
                size: 48
                Layout.alignment: Qt.AlignHCenter
            }
            L.Text {
                objectName: "camera-error-text"
                english: controller.errorText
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

        KitSpinner {
            anchors.centerIn: parent
            visible: !controller.reviewing && controller.errorText === "" && controller.opening
            color: "white"
        }

        // The review.
        Item {
            objectName: "camera-review"
            anchors.fill: parent
            visible: controller.reviewing

            VideoOutput {
                id: reviewVideo
                objectName: "camera-review-video"
                visible: controller.reviewIsVideo && controller.hasReviewPlayer
                anchors.fill: parent
                fillMode: VideoOutput.PreserveAspectFit
            }
            ColumnLayout {
                objectName: "camera-review-no-preview"
                visible: controller.reviewIsVideo && controller.noPreview
                anchors.centerIn: parent
                spacing: 12
                CameraIcon {
                    name: "videocam"
                    size: 48
                    Layout.alignment: Qt.AlignHCenter
                }
                L.Text {
                    english: "Video ready to send"
                    color: "white"
                    font.pixelSize: 15
                    Layout.alignment: Qt.AlignHCenter
                }
            }
            Image {
                objectName: "camera-review-photo"
                visible: controller.reviewing && !controller.reviewIsVideo
                anchors.fill: parent
                source: visible ? "file://" + controller.reviewFile : ""
                fillMode: Image.PreserveAspectFit
                asynchronous: true
            }
            RoundButton {
                objectName: "camera-review-close"
                anchors { top: parent.top; right: parent.right; margins: 16 }
                icon: "close"
                label: "Discard"
                onTapped: controller.discardReview()
            }
            OneTimeToggle {
                objectName: "camera-review-one-time"
                anchors { top: parent.top; left: parent.left; margins: 16 }
                on: controller.oneTime
                onTapped: controller.toggleOneTime()
            }
            Loader {
                objectName: "camera-review-trim"
                active: controller.reviewIsVideo && controller.hasReviewPlayer && controller.lengthMs > 0
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 12; rightMargin: 12; bottomMargin: 92 }
                sourceComponent: VideoTrimBar {
                    objectName: "camera-trim-bar"
                    path: controller.reviewFile
                    lengthMs: controller.lengthMs
                    onRangeChanged: (startMs, endMs) => controller.setTrim(startMs, endMs)
                    onSeekWanted: ms => controller.seek(ms)
                }
            }
            Rectangle {
                anchors.fill: parent
                visible: controller.sending
                color: "#99000000"
                KitSpinner {
                    anchors.centerIn: parent
                    color: "white"
                }
                MouseArea { anchors.fill: parent }
            }
            Rectangle {
                objectName: "camera-review-send"
                anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 26 }
                width: sendRow.implicitWidth + 40
                height: 48
                radius: 24
                gradient: LivingGradient {}
                Accessible.role: Accessible.Button
                Accessible.name: L.Lang.translate("Send", L.Lang.revision)
                Row {
                    id: sendRow
                    anchors.centerIn: parent
                    spacing: 8
                    ComposerIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "send"
                        color: "white"
                        size: 20
                    }
                    L.Text {
                        anchors.verticalCenter: parent.verticalCenter
                        english: "Send"
                        color: "white"
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !controller.sending
                    onClicked: controller.send()
                }
            }
        }
    }

    // A round translucent button with one icon.
    component RoundButton: Rectangle {
        id: round
        property string icon
        property string label
        signal tapped()
        width: 44
        height: 44
        radius: 22
        color: "#66000000"
        Accessible.role: Accessible.Button
        Accessible.name: L.Lang.translate(label, L.Lang.revision)
        KitIcon {
            visible: round.icon === "close"
            anchors.centerIn: parent
            name: "close"
            color: "white"
        }
        CameraIcon {
            visible: round.icon !== "close"
            anchors.centerIn: parent
            name: round.icon
            color: "white"
        }
        MouseArea {
            anchors.fill: parent
            onClicked: round.tapped()
        }
    }

    // The one-time pill: a flame and "One-time", filled when on.
    component OneTimeToggle: Rectangle {
        id: toggle
        property bool on: false
        signal tapped()
        width: toggleRow.implicitWidth + 24
        height: 34
        radius: 17
        color: on ? "transparent" : "#80000000"
        border.color: on ? "transparent" : "#66FFFFFF"
        border.width: 1
        Behavior on color { ColorAnimation { duration: 160 } }
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            opacity: toggle.on ? 1 : 0
            gradient: LivingGradient {}
            Behavior on opacity { NumberAnimation { duration: 160 } }
        }
        Row {
            id: toggleRow
            anchors.centerIn: parent
            spacing: 6
            CameraIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "flame"
                filled: toggle.on
                size: 18
                color: "white"
            }
            L.Text {
                anchors.verticalCenter: parent.verticalCenter
                english: "One-time"
                color: "white"
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: toggle.tapped()
        }
    }
}
