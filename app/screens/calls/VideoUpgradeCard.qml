import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// The peer asks to switch this audio call to video.
Rectangle {
    id: upgrade

    signal answered(bool accept)

    objectName: "call.video-card"
    x: 24
    width: (parent ? parent.width : 0) - 48
    height: visible ? body.implicitHeight + 28 : 0
    radius: 16
    color: KitTokens.tokens.surface2
    border.width: 1
    border.color: Qt.rgba(KitTokens.tokens.brand.r, KitTokens.tokens.brand.g, KitTokens.tokens.brand.b, 0.5)

    Column {
        id: body
        x: 14
        y: 14
        width: parent.width - 28
        spacing: 12

        Row {
            spacing: 8
            anchors.horizontalCenter: parent.horizontalCenter
            CallIcon { name: "videocam"; size: 20; color: KitTokens.tokens.brand }
            L.Text {
                english: "Switch to video?"
                maximumLineCount: 1
                font.pixelSize: 15
                font.bold: true
                color: KitTokens.tokens.ink
            }
        }
        VelkaniButtonBar {
            width: body.width
            gap: 10
            VelkaniButton {
                objectName: "video-upgrade-accept"
                label: "Accept"
                kind: "primary"
                onClicked: upgrade.answered(true)
            }
            VelkaniButton {
                objectName: "video-upgrade-reject"
                label: "Reject"
                kind: "secondary"
                onClicked: upgrade.answered(false)
            }
        }
    }
}
