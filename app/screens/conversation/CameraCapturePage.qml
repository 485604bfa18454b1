import QtQuick
import QtQuick.Layouts
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The camera in its plain mode: takes one photo. Closes with
// {"path", "isVideo": false, "viewOnce": false}, or nothing when cancelled
// or when the camera fails.
DesktopRoute {
    id: route

    CameraCapture {
        id: camera
        onCaptured: path => route.finish({ path: path, isVideo: false, viewOnce: false })
        onFailed: route.finish(undefined)
    }
    Component.onCompleted: if (!camera.start()) route.finish(undefined)

    ChromeSurface {
        objectName: "camera-page"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: 380
        height: column.implicitHeight + 32

        ColumnLayout {
            id: column
            x: 18
            y: 16
            width: parent.width - 36
            spacing: 12

            L.Text {
                english: "Camera"
                color: KitTokens.tokens.ink
                font.pixelSize: 16
                font.weight: Font.DemiBold
            }
            RowLayout {
                spacing: 10
                Layout.fillWidth: true
                VelkaniButton {
                    objectName: "camera-cancel"
                    label: "Cancel"
                    kind: "secondary"
                    Layout.fillWidth: true
                    onClicked: route.finish(undefined)
                }
                VelkaniButton {
                    objectName: "camera-shoot"
                    label: "Take photo"
                    enabled: camera.ready
                    Layout.fillWidth: true
                    onClicked: camera.capture()
                }
            }
        }
    }
}
