import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Quiet switch": the tap pattern that opens a second Velkani, the chats it
// keeps and the one person told when it is used.
Rectangle {
    id: page

    objectName: "duress-screen"
    color: Theme.tokens.page

    DuressController { id: controller }

    component Heading: GradientText {
        font.pixelSize: 17
        font.weight: Font.ExtraBold
    }
    component Point: RecoveryPoint {}

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                english: "Quiet switch"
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
            width: Math.min(parent.width - 32, 600)
            x: (parent.width - width) / 2
            topPadding: 12
            bottomPadding: 24
            spacing: 22

            // ---- the warning ----
            SurfaceCard {
                width: parent.width
                padding: 16
                Column {
                    width: parent.width
                    spacing: 10
                    Row {
                        width: parent.width
                        spacing: 10
                        IconOrb { icon: "visibility_off"; diameter: 32 }
                        L.Text {
                            width: parent.width - 42
                            anchors.verticalCenter: parent.verticalCenter
                            english: "If you are made to unlock this phone"
                            wrapMode: Text.Wrap
                            font.pixelSize: 16
                            font.bold: true
                            color: Theme.tokens.ink
                        }
                    }
                    Point { width: parent.width; english: "Choose a tap pattern. Tapping it switches this phone to a second Velkani that contains only the conversations you choose below \u2014 from the lock screen (anywhere but the PIN keypad), or from inside the app while someone is watching. Everything else is not hidden from view; it is not opened at all. The same pattern brings you back, after your usual unlock \u2014 your Velkani PIN, Face ID or the recovery phrase." }
                    Point { width: parent.width; english: "Nothing on this phone records that you have done this. There is no switch to find, no file that appears, no setting that reads differently. Someone using the phone cannot tell this feature is in use." }
                    Point { width: parent.width; english: "While the second Velkani is open, the app does not connect to the network at all. No messages arrive, none are sent, and nothing you do is written to your real messages." }
                    Point { width: parent.width; english: "The quiet alert is real protection, and it is also a network event a capable adversary can see. It goes out as an ordinary message that looks like every other message \u2014 but somebody watching your connection knows a message was sent." }
                    Point { width: parent.width; english: "This does not defend against someone who takes the phone and analyses it later with the right tools, and it does not defend against someone who knows this feature exists and demands the pattern." }
                }
            }

            // ---- the pattern ----
            Column {
                width: parent.width
                spacing: 10
                Heading { text: L.Lang.translate("The pattern", L.Lang.revision) }
                SurfaceCard {
                    width: parent.width
                    padding: 16
                    Column {
                        width: parent.width
                        spacing: 12
                        L.Text {
                            width: parent.width
                            english: "Choose any spot in the app \u2014 a blank patch of a screen, a word, a corner \u2014 and tap it a few times, quickly. One spot or several, in order. Pick something that does nothing when tapped, so the phone stays still while you do it. Nothing on the screen will react; the app simply switches."
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: Theme.tokens.ink2
                        }
                        L.Text {
                            objectName: "duress.status"
                            width: parent.width
                            english: controller.status
                            untranslated: true
                            wrapMode: Text.Wrap
                            font.pixelSize: 14
                            font.bold: true
                            color: controller.recording ? Theme.tokens.accent : Theme.tokens.ink
                        }
                        L.Text {
                            objectName: "duress.message"
                            visible: controller.message !== ""
                            width: parent.width
                            english: controller.message
                            untranslated: true
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: Theme.tokens.danger
                        }
                        L.Text {
                            objectName: "duress.saved"
                            visible: controller.saved
                            english: "Saved."
                            font.pixelSize: 13
                            font.bold: true
                            color: Theme.tokens.green
                        }
                        GradientButton {
                            objectName: "duress.record"
                            visible: controller.buttons === "record" || controller.buttons === "record-again"
                            width: parent.width
                            icon: "fingerprint"
                            label: controller.buttons === "record-again" ? "Record again" : "Record pattern"
                            onClicked: controller.recordAgain()
                        }
                        Column {
                            visible: controller.buttons === "repeat" || controller.buttons === "save"
                            width: parent.width
                            spacing: 10
                            VelkaniButton {
                                objectName: "duress.repeat"
                                visible: controller.buttons === "repeat"
                                width: parent.width
                                icon: "refresh"
                                label: "Repeat to confirm"
                                onClicked: controller.repeat()
                            }
                            VelkaniButton {
                                objectName: "duress.save"
                                visible: controller.buttons === "save"
                                width: parent.width
                                icon: "check"
                                label: "Save"
                                busy: controller.busy
                                enabled: !controller.busy
                                onClicked: controller.save()
                            }
                            VelkaniButton {
                                objectName: "duress.start-over"
                                width: parent.width
                                kind: "secondary"
                                label: "Start over"
                                onClicked: controller.startOver()
                            }
                        }
                    }
                }
            }

            // ---- what it shows ----
            Column {
                width: parent.width
                spacing: 10
                Heading { text: L.Lang.translate("What it shows", L.Lang.revision) }
                SurfaceCard {
                    width: parent.width
                    padding: 16
                    Column {
                        width: parent.width
                        spacing: 6
                        ExpandableText {
                            width: parent.width
                            maxLines: 2
                            text: "These conversations continue into the second Velkani, so it is not an empty phone. New messages in them are kept in both places from the moment you turn one on; what came before is not copied across."
                        }
                        L.Text {
                            objectName: "duress.no-chats"
                            visible: controller.candidates.length === 0
                            english: "No conversations yet."
                            font.pixelSize: 13
                            color: Theme.tokens.ink2
                        }
                        Repeater {
                            model: controller.candidates
                            delegate: SettingsToggleRow {
                                required property var modelData
                                objectName: "duress.visible." + modelData.contactId
                                width: parent.width
                                label: modelData.name
                                value: modelData.visible
                                onChanged: on => controller.setVisible(modelData.contactId, on)
                            }
                        }
                    }
                }
            }

            // ---- the quiet alert ----
            Column {
                width: parent.width
                spacing: 10
                Heading { text: L.Lang.translate("Quiet alert", L.Lang.revision) }
                SurfaceCard {
                    width: parent.width
                    padding: 16
                    Column {
                        width: parent.width
                        spacing: 6
                        ExpandableText {
                            width: parent.width
                            maxLines: 2
                            text: "One person is sent an ordinary-looking message the moment the quiet switch is used. Agree what it means with them beforehand \u2014 it is deliberately dull, and it does not appear in the second phone\u2019s sent messages."
                        }
                        SettingsRadioGroup {
                            objectName: "duress.alert"
                            width: parent.width
                            value: controller.alertContact
                            choices: [{ value: "", label: "Nobody" }].concat(controller.candidates.map(c => ({ value: c.contactId, label: c.name })))
                            onChanged: value => controller.setAlertContact(value)
                        }
                    }
                }
            }
        }
    }
}
