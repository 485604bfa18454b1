import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The card along the top of the window through which the user answers the
// relay's security notices one at a time, or reconnects after this device
// was signed out.
Item {
    id: card

    // The app's navigator: what the card opens stands over it.
    property Item navigator
    readonly property Item context: navigator ? navigator : card

    objectName: "security-alert-card"
    implicitHeight: controller.shown ? surface.implicitHeight + 16 : 0

    SecurityAlertCardController {
        id: controller
        onDevicesWanted: {
            const page = card.navigator
                ? card.navigator.push("qrc:/qt/qml/Velkani/Screens/security/DevicesScreen.qml") : null
            if (page)
                page.refresh()
        }
    }

    SurfaceCard {
        id: surface
        visible: controller.shown
        x: 12
        y: 8
        width: parent.width - 24
        padding: 14
        fill: Theme.tokens.surface

        Column {
            width: parent.width
            spacing: 8

            Row {
                width: parent.width
                spacing: 10
                KitIcon { name: "shield"; size: 22; color: Theme.tokens.danger }
                L.Text {
                    objectName: "security-alert.title"
                    width: parent.width - 32
                    untranslated: true
                    english: controller.title
                    wrapMode: Text.Wrap
                    font.pixelSize: 15
                    font.bold: true
                    color: Theme.tokens.ink
                }
            }
            L.Text {
                objectName: "security-alert.line"
                width: parent.width
                untranslated: true
                english: controller.line
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.tokens.ink2
            }
            Flow {
                width: parent.width
                layoutDirection: Qt.RightToLeft
                spacing: 8

                Repeater {
                    model: controller.buttons.slice().reverse()
                    delegate: KitTextButton {
                        required property var modelData
                        objectName: "security-alert." + modelData.key
                        label: modelData.label
                        ink: modelData.danger ? KitTokens.tokens.danger : KitTokens.tokens.brand
                        enabled: !controller.busy
                        onClicked: controller.press(modelData.key, card.context)
                    }
                }
            }
        }
    }
}
