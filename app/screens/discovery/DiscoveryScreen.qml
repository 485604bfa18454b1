import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// Whether people who have the user's number can find this account, and by
// which of the numbers findable now. The first-run form has no way back:
// only its buttons leave it.
Rectangle {
    id: page

    property bool firstRun: false
    // The opener's RouteResult, told true when a button closes the screen.
    property QtObject outcome
    readonly property alias controller: controller

    objectName: "discovery-screen"
    color: Theme.tokens.page

    DiscoveryScreenController {
        id: controller
        firstRun: page.firstRun
        outcome: page.outcome
    }

    // Escape and the way back: nothing in the first-run form.
    function close() {
        controller.leave(page)
    }
    Keys.onBackPressed: event => { event.accepted = true; page.close() }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        implyLeading: !controller.firstRun
        title: Component {
            L.Text {
                objectName: "discovery-title"
                english: "Find me by my number"
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.tokens.ink
            }
        }
    }

    component Para: L.Text {
        width: parent.width
        wrapMode: Text.Wrap
        color: Theme.tokens.ink2
        font.pixelSize: 14
    }

    Flickable {
        id: scroller
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentHeight: content.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        Column {
            id: content
            x: 18
            y: 12
            width: scroller.width - 36
            spacing: 14

            L.Text {
                width: parent.width
                wrapMode: Text.Wrap
                english: "Let people who have your number find you"
                font.pixelSize: 20
                font.weight: Font.Bold
                color: Theme.tokens.ink
            }
            Para {
                english: "We never see your number. If you turn this on, we hold a blinded fingerprint of it that only someone who already has your number can use. Their hello reaches you only if their number is in your address book too, and then it lands in your message requests, never straight in your chats."
            }
            VelkaniSwitchTile {
                objectName: "discovery-switch"
                width: parent.width
                sidePadding: 0
                title: "People who have my number can find me"
                value: controller.on
                enabled: !controller.saving
                onChanged: value => controller.setOn(value)
            }

            Column {
                objectName: "discovery-numbers"
                width: parent.width
                spacing: 10
                visible: controller.on

                L.Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    english: controller.listHeading
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.tokens.ink
                }
                Repeater {
                    model: controller.options
                    delegate: Item {
                        id: row
                        required property var modelData
                        objectName: "findable-" + row.modelData.id
                        width: parent.width
                        implicitHeight: Math.max(box.height, rowTexts.implicitHeight) + 12
                        height: implicitHeight

                        Rectangle {
                            id: box
                            objectName: "findable-box"
                            readonly property bool ticked: row.modelData.ticked
                            y: 6
                            width: 22
                            height: 22
                            radius: 5
                            color: ticked ? Theme.tokens.green : "transparent"
                            border.width: ticked ? 0 : 2
                            border.color: Theme.tokens.border
                            KitIcon {
                                anchors.centerIn: parent
                                visible: box.ticked
                                name: "check"
                                size: 18
                                color: "white"
                            }
                        }
                        Column {
                            id: rowTexts
                            x: box.width + 12
                            y: 6
                            width: row.width - x
                            spacing: 2
                            L.Text {
                                english: row.modelData.title
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: Theme.tokens.ink
                            }
                            L.Text {
                                width: parent.width
                                wrapMode: Text.Wrap
                                english: row.modelData.line
                                font.pixelSize: 13
                                color: Theme.tokens.muted
                            }
                        }
                        TapHandler {
                            enabled: row.modelData.tickable && !controller.saving
                            onTapped: controller._toggle(row.modelData.id)
                        }
                    }
                }
                Rectangle {
                    objectName: "discovery-why"
                    width: parent.width
                    height: whyText.implicitHeight + 24
                    radius: 10
                    color: Theme.tokens.surface2
                    border.color: Theme.tokens.border
                    L.Text {
                        id: whyText
                        x: 12
                        y: 12
                        width: parent.width - 24
                        wrapMode: Text.Wrap
                        english: "This computer has no SIM card, so no number can be made findable from here. Choose one in Velkani on your phone."
                        font.pixelSize: 13
                        color: Theme.tokens.ink2
                    }
                }
                Para {
                    visible: controller.hasNumber
                    english: L.Lang.translate("Read from your SIM, blinded on this ", L.Lang.revision)
                        + L.Lang.translate("device", L.Lang.revision)
                        + L.Lang.translate(", and never sent as a number.", L.Lang.revision)
                }
            }

            Para {
                english: "Honest limit: someone inside Velkani holding the signing key could test any number they like, without limit; everyone else is held to a daily budget. Turning this off deletes the fingerprint from every Velkani server within a minute."
            }
            Para {
                objectName: "discovery-per-account"
                visible: controller.perAccount
                english: "This is for this account only. Each of your accounts decides on its own — turn it on in each one you want found. If the same number is on more than one of them, people who have it see them together: the same person, with each account to say hello to."
            }
            L.Text {
                objectName: "discovery-error"
                width: parent.width
                wrapMode: Text.Wrap
                visible: controller.errorText !== ""
                english: controller.errorText
                font.pixelSize: 14
                color: Theme.tokens.danger
            }

            // The primary button, and "Not now" under it in the first-run form.
            Column {
                width: parent.width
                spacing: 10
                VelkaniButton {
                    objectName: "discovery-save"
                    width: parent.width
                    height: 48
                    label: controller.primaryLabel
                    busy: controller.saving
                    enabled: !controller.saving
                    onClicked: controller._save(page)
                }
                VelkaniButton {
                    objectName: "discovery-skip"
                    width: parent.width
                    height: 48
                    visible: controller.firstRun
                    kind: "secondary"
                    label: "Not now"
                    enabled: !controller.saving
                    onClicked: controller._skip(page)
                }
            }
        }
    }
}
