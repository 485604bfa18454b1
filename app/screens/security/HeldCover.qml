import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The cover over the app while this device is cut off from the account:
// blocked from another of its devices, or reported lost and erasing
// itself unless the report is cancelled.
Rectangle {
    id: cover

    objectName: "held-cover"
    color: Theme.tokens.page

    HeldCoverController { id: controller }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 460)
        spacing: 16

        IconOrb {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: "phonelink_lock"
            diameter: 72
            accent: KitTokens.tokens.danger
        }
        L.Text {
            objectName: "held-cover.title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            untranslated: true
            english: controller.title
            wrapMode: Text.Wrap
            font.pixelSize: 22
            font.bold: true
            color: Theme.tokens.ink
        }
        L.Text {
            objectName: "held-cover.text"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            untranslated: true
            english: controller.text
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.tokens.ink2
        }
        GradientButton {
            objectName: "held-cover.cancel"
            visible: !controller.blocked
            width: parent.width
            label: "Cancel the report"
            icon: "pin"
            onClicked: controller.cancelReport(cover)
        }
    }
}
