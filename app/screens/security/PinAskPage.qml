import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// One request of the state for the account PIN, on a page of its own. It
// closes with one answer; leaving it in any other way cancels.
Rectangle {
    id: page

    // What the state asked: {"kind", "message", "triesLeft", "lockedUntil"}.
    property var ask: ({})

    // "typed" with the PIN, "forgot", or "" for a cancel.
    signal closeWith(string answer, string pin)

    objectName: "pin-ask-page"
    color: Theme.tokens.page

    PinAskController {
        id: controller
        ask: page.ask
        onAnswered: (answer, pin) => page.closeWith(answer, pin)
    }

    function forgot() {
        const route = Sheets.showSheet(page, forgotSheet, "Forgot your PIN?")
        if (!route)
            return
        route.finished.connect(choice => {
            if (choice === "reset")
                page.closeWith("forgot", "")
        })
    }

    Component {
        id: forgotSheet

        Column {
            id: sheetBody
            objectName: "pin-forgot-sheet"
            width: parent ? parent.width : 360
            leftPadding: 20
            rightPadding: 20
            bottomPadding: 18
            spacing: 8

            L.Text {
                width: sheetBody.width - 40
                english: "Still signed in on another device? Open Velkani there with your face or fingerprint and tap Forgot PIN: you choose a new one at once."
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.tokens.ink2
            }
            PanelRow {
                objectName: "pin-forgot.reset"
                width: sheetBody.width - 40
                icon: "warning"
                accent: Theme.tokens.danger
                title: "Start a 7-day reset"
                subtitle: L.Lang.translate("Every device of yours is told and can cancel it. This ", L.Lang.revision)
                    + L.Lang.translate("device", L.Lang.revision)
                    + L.Lang.translate(" asks for the new PIN on the day.", L.Lang.revision)
                tappable: true
                onTapped: {
                    const route = KitScopes.routeOf(sheetBody)
                    if (route)
                        route.finish("reset")
                }
            }
        }
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.min(page.width - 48, 420)
            x: (page.width - width) / 2
            topPadding: 40
            bottomPadding: 24
            spacing: 14

            IconOrb {
                anchors.horizontalCenter: parent.horizontalCenter
                icon: "lock"
                diameter: 64
            }
            L.Text {
                objectName: "pin-ask.title"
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
                objectName: "pin-ask.pad"
                anchors.horizontalCenter: parent.horizontalCenter
                length: 6
                enabled: !controller.locked
                errorText: controller.errorText
                hintText: controller.hintText
                resetCounter: controller.attempts
                onDone: digits => controller.typed(digits)
            }
            KitTextButton {
                objectName: "pin-ask.forgot"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !controller.choosing
                label: "Forgot PIN?"
                onClicked: page.forgot()
            }
            KitTextButton {
                objectName: "pin-ask.cancel"
                anchors.horizontalCenter: parent.horizontalCenter
                label: "Cancel"
                onClicked: page.closeWith("", "")
            }
        }
    }
}
