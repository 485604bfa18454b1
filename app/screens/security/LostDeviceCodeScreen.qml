import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Lost-device code": the code to give the support page when a device is
// lost, reporting every other device of the account lost from here, and
// cancelling a report. The window's capture protection holds while it shows.
Rectangle {
    id: page

    objectName: "lost-device-code-screen"
    color: Theme.tokens.page

    LostDeviceCodeController { id: controller }
    Component.onCompleted: controller.load()

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                english: "Lost-device code"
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

            IconOrb { icon: "phonelink_erase"; diameter: 56 }
            L.Text {
                width: parent.width
                english: "If a device is ever lost"
                wrapMode: Text.Wrap
                font.pixelSize: 20
                font.bold: true
                color: Theme.tokens.ink
            }
            L.Text {
                objectName: "lost-code.explanation"
                width: parent.width
                untranslated: true
                english: L.Lang.translate("Report it at ", L.Lang.revision) + controller.supportAddress
                    + L.Lang.translate(" with your Account ID and this code. The lost device is cut off from your account at once, every device of yours is told, and 48 hours later it erases itself without showing anything, after trying to back up your chats, encrypted. Until then the report can be cancelled from a device you still have, with your Velkani PIN. Restore them on a new device with your 12 words and your PIN.", L.Lang.revision)
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.tokens.ink2
            }
            SurfaceCard {
                width: parent.width
                padding: 16
                Column {
                    width: parent.width
                    spacing: 10
                    L.Text {
                        english: "Your lost-device code"
                        font.pixelSize: 13
                        font.bold: true
                        color: Theme.tokens.ink2
                    }
                    KitSpinner {
                        objectName: "lost-code.loading"
                        visible: controller.loading
                        color: KitTokens.tokens.brand
                    }
                    TextEdit {
                        objectName: "lost-code"
                        visible: !controller.loading && controller.code !== ""
                        width: parent.width
                        readOnly: true
                        selectByMouse: true
                        text: controller.code
                        wrapMode: TextEdit.Wrap
                        font.family: "monospace"
                        font.pointSize: 21
                        font.letterSpacing: 1.2
                        color: Theme.tokens.ink
                    }
                    L.Text {
                        objectName: "lost-code.none"
                        visible: !controller.loading && controller.code === ""
                        english: "No recovery phrase on this device."
                        font.pixelSize: 14
                        color: Theme.tokens.ink
                    }
                    L.Text {
                        width: parent.width
                        english: "Write it down with your 12 words. It is the same on every device of this account, and anyone with it and your Account ID can erase your devices, so keep it off your phone. It cannot read or restore anything."
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Theme.tokens.ink2
                    }
                }
            }
            L.Text {
                width: parent.width
                english: "Still have another device?"
                font.pixelSize: 17
                font.bold: true
                color: Theme.tokens.ink
            }
            L.Text {
                width: parent.width
                english: "Report from here instead: every other device of this account erases itself as soon as it hears of the report, and this one is left alone."
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.tokens.ink2
            }
            GradientButton {
                objectName: "lost-code.report"
                width: parent.width
                label: "Report my other devices lost"
                icon: "arrow_forward"
                busy: controller.busy
                enabled: !controller.busy
                onClicked: controller.reportOthers(page)
            }
            KitTextButton {
                objectName: "lost-code.cancel"
                anchors.horizontalCenter: parent.horizontalCenter
                label: "I found it: cancel a report"
                onClicked: controller.cancel(page)
            }
        }
    }
}
