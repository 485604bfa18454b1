import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The avatar cropper over the whole window: the title bar with its back
// arrow, the optional badge, the picture in its square under the circle
// guide, the hint, "Use photo" and "Cancel". Closes with the PNG bytes of
// the square, or nothing when cancelled (also by the back arrow or Escape).
DesktopRoute {
    id: route

    property var bytes
    property string title
    property string badge
    property bool faceGuide: false
    property string hint
    property string error
    // Between "Use photo" and the page closing: the buttons take no presses.
    property bool busy: false

    function use() {
        if (busy)
            return
        busy = true
        cut.start()
    }

    // The square is cut on the next turn of the event loop, once the busy
    // buttons have been drawn; a failure leaves the page open to try again.
    Timer {
        id: cut
        interval: 0
        onTriggered: {
            const png = surface.croppedPng()
            if (png.byteLength > 0) {
                route.finish(png)
                return
            }
            route.busy = false
            route.error = "Could not use that photo — try another one."
        }
    }

    Rectangle {
        objectName: "avatar-crop"
        anchors.fill: parent
        color: "black"

        Item {
            id: bar
            width: parent.width
            height: 56

            Item {
                objectName: "avatar-crop-back"
                x: 4
                width: 48
                height: parent.height
                Accessible.role: Accessible.Button
                Accessible.name: L.Lang.translate("Back", L.Lang.revision)
                MediaIcon {
                    anchors.centerIn: parent
                    name: "chevron_left"
                    size: 24
                    color: "white"
                }
                TapHandler { onTapped: route.finish(undefined) }
            }
            L.Text {
                objectName: "avatar-crop-title"
                anchors { left: parent.left; leftMargin: 56; right: parent.right; rightMargin: 16
                    verticalCenter: parent.verticalCenter }
                english: route.title
                color: "white"
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
            }
        }

        Column {
            id: body
            anchors { top: bar.bottom; bottom: buttons.top; left: parent.left; right: parent.right }
            topPadding: Math.max(0, (height - implicitHeight) / 2)
            spacing: 0

            Rectangle {
                objectName: "crop-badge"
                visible: route.badge !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                width: badgeText.implicitWidth + 24
                height: badgeText.implicitHeight + 10
                radius: height / 2
                color: KitTokens.tokens.brand

                L.Text {
                    id: badgeText
                    anchors.centerIn: parent
                    english: route.badge
                    color: "white"
                    font.pixelSize: 12
                    font.bold: true
                    font.letterSpacing: 1.2
                }
            }
            Item { width: 1; height: route.badge !== "" ? 16 : 0 }

            Item {
                objectName: "avatar-crop-square"
                readonly property real side: Math.max(200, Math.min(340, route.width - 48))
                anchors.horizontalCenter: parent.horizontalCenter
                width: side
                height: side
                clip: true

                AvatarCropSurface {
                    id: surface
                    objectName: "avatar-crop-surface"
                    anchors.fill: parent
                    bytes: route.bytes
                }
                PinchHandler {
                    target: null
                    property real lastScale: 1
                    onActiveChanged: lastScale = 1
                    onActiveScaleChanged: {
                        surface.zoomAt(activeScale / lastScale, centroid.position)
                        lastScale = activeScale
                    }
                }
                CircleGuide {
                    objectName: "avatar-crop-guide"
                    anchors.fill: parent
                    colour: KitTokens.tokens.border
                    faceGuide: route.faceGuide
                }
            }
            Item { width: 1; height: 18 }

            L.Text {
                objectName: "avatar-crop-hint"
                x: 28
                width: parent.width - 56
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                english: route.error !== "" ? route.error
                    : route.hint !== "" ? route.hint
                    : "Pinch to zoom, drag to position. The circle is how it will appear; the square is what is saved."
                color: route.error !== "" ? KitTokens.tokens.danger : Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 13
            }
        }

        VelkaniButtonBar {
            id: buttons
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 24 }
            gap: 10

            VelkaniButton {
                objectName: "avatar-crop-use"
                label: "Use photo"
                busy: route.busy
                enabled: !route.busy
                onClicked: route.use()
            }
            VelkaniButton {
                objectName: "avatar-crop-cancel"
                label: "Cancel"
                kind: "secondary"
                enabled: !route.busy
                onClicked: route.finish(undefined)
            }
        }
    }
}
