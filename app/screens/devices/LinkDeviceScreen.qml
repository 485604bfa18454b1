import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Link to your other device": the QR code of this installation's link
// request and its confirmation digits, polled until the other device has
// answered. The window's capture protection holds while it shows.
Rectangle {
    id: page

    // Onboarding is complete: the home screen takes over.
    signal linked()

    objectName: "link-device-screen"
    color: Theme.tokens.page

    LinkDeviceController {
        id: controller
        onLinked: page.linked()
    }

    // The request is asked for once the first frame is drawn.
    Connections {
        target: page.Window.window
        enabled: !started.done
        function onFrameSwapped() {
            started.done = true
            controller.start()
        }
    }
    QtObject { id: started; property bool done: false }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                english: "Link to your other device"
                color: Theme.tokens.ink
                font.pixelSize: 18
                font.bold: true
            }
        }
    }

    Flickable {
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentWidth: width
        contentHeight: column.implicitHeight
        interactive: contentHeight > height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.min(parent.width - 40, 560)
            x: (parent.width - width) / 2
            topPadding: 12
            bottomPadding: 24
            spacing: 16

            SurfaceCard {
                width: parent.width
                padding: 16
                Column {
                    width: parent.width
                    spacing: 8
                    L.Text {
                        width: parent.width
                        english: "Scan this from your primary phone"
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        font.pixelSize: 17
                        font.bold: true
                        color: Theme.tokens.ink
                    }
                    L.Text {
                        width: parent.width
                        english: "On your other phone: Settings → Linked devices → Link a new device, then point it at this code."
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: Theme.tokens.ink2
                    }
                }
            }

            Rectangle {
                visible: controller.qrText !== ""
                anchors.horizontalCenter: parent.horizontalCenter
                width: 264
                height: 264
                radius: 16
                color: "white"
                VelkaniQr {
                    objectName: "link.qr"
                    anchors.centerIn: parent
                    width: 240
                    height: 240
                    data: controller.qrText
                }
            }

            Column {
                visible: controller.qrText !== "" && controller.code !== ""
                width: parent.width
                spacing: 6
                L.Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    english: "Confirmation code"
                    font.pixelSize: 13
                    color: Theme.tokens.ink2
                }
                Text {
                    objectName: "link.code"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: controller.code
                    font.pixelSize: 34
                    font.bold: true
                    font.letterSpacing: 6
                    color: Theme.tokens.ink
                }
                L.Text {
                    width: parent.width
                    english: "Your primary phone will ask you to confirm these digits."
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.tokens.ink2
                }
            }

            Row {
                width: parent.width
                spacing: 10
                KitSpinner {
                    visible: controller.statusKind === "waiting"
                    width: 18
                    height: 18
                    color: KitTokens.tokens.brand
                }
                L.Text {
                    objectName: "link.status." + controller.statusKind
                    width: parent.width - (controller.statusKind === "waiting" ? 28 : 0)
                    untranslated: true
                    english: controller.statusText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    color: controller.statusKind === "error" ? Theme.tokens.danger : Theme.tokens.ink2
                }
            }

            Text {
                objectName: "link.session"
                width: parent.width
                text: controller.sessionLine
                font.family: "monospace"
                font.pixelSize: 12
                color: Theme.tokens.ink2
            }

            L.Text {
                objectName: "link.link-status"
                visible: controller.linkStatus !== ""
                width: parent.width
                untranslated: true
                english: controller.linkStatus
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.tokens.ink2
            }

            GradientOutlineButton {
                objectName: "link.regenerate"
                visible: controller.canRegenerate
                width: parent.width
                label: "Regenerate code"
                icon: "refresh"
                onClicked: controller.regenerate()
            }

            Rectangle {
                width: parent.width
                height: lockNote.implicitHeight + 24
                radius: 12
                color: Theme.tokens.surface
                Row {
                    x: 12
                    y: 12
                    width: parent.width - 24
                    spacing: 10
                    KitIcon { name: "lock"; size: 18; color: Theme.tokens.ink2 }
                    L.Text {
                        id: lockNote
                        width: parent.width - 28
                        english: "The link key lives only in this QR — it never touches the network. The relay only ever sees ciphertext."
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Theme.tokens.ink2
                    }
                }
            }
        }
    }
}
