import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// After a reinstall on a device that still holds the account: bring it back
// after the biometric check, or start fresh.
Rectangle {
    id: screen

    objectName: "welcome-back-screen"
    color: Theme.tokens.page

    WelcomeBackController {
        id: controller
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.min(screen.width - 48, 420)
            x: (screen.width - width) / 2
            y: Math.max(24, (screen.height - implicitHeight) / 2)
            spacing: 16

            VelkaniLogo {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 72
            }
            L.Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                english: "Welcome back"
                font.pixelSize: 28
                font.weight: Font.ExtraBold
                color: Theme.tokens.brand
            }
            L.Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                untranslated: true
                english: L.Lang.translate("Your Velkani is still on this ", L.Lang.revision)
                    + L.Lang.translate("device", L.Lang.revision)
                    + L.Lang.translate(", and you allowed it to come back with Face ID. Your chats come back from a backup if you kept one.", L.Lang.revision)
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.tokens.ink2
            }
            GradientButton {
                objectName: "welcome-back.unlock"
                width: parent.width
                buttonHeight: 56
                label: "Unlock and come back"
                busy: controller.busy
                enabled: !controller.busy
                onClicked: controller.unlock()
            }
            L.Text {
                objectName: "welcome-back.error"
                width: parent.width
                visible: controller.errorText !== ""
                horizontalAlignment: Text.AlignHCenter
                untranslated: true
                english: controller.errorText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.tokens.danger
            }
            KitTextButton {
                objectName: "welcome-back.fresh"
                anchors.horizontalCenter: parent.horizontalCenter
                enabled: !controller.busy
                label: "This is not mine \u2014 start fresh"
                onClicked: controller.startFresh(screen)
            }
        }
    }
}
