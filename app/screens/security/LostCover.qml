import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The cover while this device is handled as lost: backing up and erasing
// itself, then erased. It offers no way out.
Rectangle {
    id: cover

    objectName: "lost-cover"
    color: Theme.tokens.page

    LostCoverController { id: controller }

    // Takes every tap and key: nothing under the cover is reachable.
    MouseArea { anchors.fill: parent; hoverEnabled: true }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 460)
        spacing: 16

        IconOrb {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: controller.icon
            diameter: 72
        }
        L.Text {
            objectName: "lost-cover.title"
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
            objectName: "lost-cover.text"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            untranslated: true
            english: controller.text
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.tokens.ink2
        }
        KitSpinner {
            objectName: "lost-cover.spinner"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: controller.working
            color: KitTokens.tokens.brand
        }
    }
}
