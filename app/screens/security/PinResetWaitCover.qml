import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The cover while this device waits out a seven-day PIN reset: when the
// new PIN can be chosen and, from then on, the way to choose it.
Rectangle {
    id: cover

    objectName: "pin-reset-wait-cover"
    color: Theme.tokens.page

    PinResetWaitCoverController {
        id: controller
        onPinPageWanted: ask => {
            if (cover.StackView.view)
                cover.StackView.view.push(pinPage, { ask: ask })
            else
                controller.pinPageClosed("", "")
        }
    }
    Component.onCompleted: controller.start(cover)

    // A PIN request on the cover's own navigator; leaving it cancels.
    Component {
        id: pinPage
        PinAskPage {
            property string answer: ""
            property string pin: ""
            onCloseWith: (answer, pin) => {
                this.answer = answer
                this.pin = pin
                StackView.view.pop()
            }
            StackView.onRemoved: controller.pinPageClosed(answer, pin)
        }
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.min(parent.width - 48, 460)
            x: (parent.width - width) / 2
            topPadding: Math.max(24, (cover.height - implicitHeight) / 2)
            bottomPadding: 24
            spacing: 16

            IconOrb {
                anchors.horizontalCenter: parent.horizontalCenter
                icon: "lock_clock"
                diameter: 72
            }
            L.Text {
                objectName: "reset-wait.title"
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
                objectName: "reset-wait.text"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                untranslated: true
                english: controller.text
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.tokens.ink2
            }
            L.Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                english: "Backups made before the reset open again 30 days after it started, unless a device of yours from before it keeps them closed."
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.tokens.muted
            }
            GradientButton {
                objectName: "reset-wait.choose"
                width: parent.width
                label: "Choose your new PIN"
                icon: "pin"
                enabled: controller.due && !controller.busy
                busy: controller.busy
                onClicked: controller.choose()
            }
        }
    }
}
