import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.State
import Velkani.Screens

// The cover that settles the one six-digit PIN: chosen and typed twice, or
// the account's PIN from another device typed once. It goes when the state
// clears its flags.
Rectangle {
    id: gate

    objectName: "pin-setup-gate"
    color: Theme.tokens.page

    PinSetupGateController {
        id: controller
    }

    // The cover takes every tap that its controls do not.
    MouseArea { anchors.fill: parent }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.min(gate.width - 48, 420)
            x: (gate.width - width) / 2
            topPadding: 40
            bottomPadding: 24
            spacing: 14

            IconOrb {
                anchors.horizontalCenter: parent.horizontalCenter
                icon: "lock"
                diameter: 64
            }
            L.Text {
                objectName: "pin-gate.title"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                untranslated: true
                english: controller.title
                wrapMode: Text.Wrap
                font.pixelSize: 22
                font.weight: Font.ExtraBold
                color: Theme.tokens.ink
            }
            L.Text {
                objectName: "pin-gate.text"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                untranslated: true
                english: controller.text
                wrapMode: Text.Wrap
                lineHeight: 1.4
                font.pixelSize: 14
                color: Theme.tokens.ink2
            }
            PinEntry {
                objectName: "pin-gate.pad"
                anchors.horizontalCenter: parent.horizontalCenter
                length: 6
                enabled: !controller.busy
                errorText: controller.errorText
                hintText: controller.busy ? "Saving\u2026" : ""
                resetCounter: controller.attempts
                onDone: digits => controller.typed(gate, digits)
            }
            KitTextButton {
                objectName: "pin-gate.choose-instead"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !controller.choosing
                enabled: !controller.busy
                label: "Forgot PIN? Choose a new one here"
                onClicked: controller.chooseInstead()
            }
            KitTextButton {
                objectName: "pin-gate.not-now"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: controller.offerLater
                label: "Not now"
                onClicked: controller.notNow()
            }
        }
    }
}
