import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Trusted contacts": the recovery key in pieces, one with each of three to
// five people, and who holds one now.
Rectangle {
    id: page

    objectName: "trusted-contacts-screen"
    color: Theme.tokens.page

    TrustedContactsController { id: controller }

    component SmallLabel: L.Text {
        font.pixelSize: 12
        font.bold: true
        font.letterSpacing: 0.6
        color: Theme.tokens.ink2
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                english: "Trusted contacts"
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
            spacing: 12

            SurfaceCard {
                width: parent.width
                padding: 16
                Column {
                    width: parent.width
                    spacing: 8
                    Row {
                        spacing: 10
                        IconOrb { icon: "group"; diameter: 32 }
                        L.Text {
                            anchors.verticalCenter: parent.verticalCenter
                            english: "A key in pieces"
                            font.pixelSize: 16
                            font.bold: true
                            color: Theme.tokens.ink
                        }
                    }
                    L.Text {
                        width: parent.width
                        english: "Your recovery key is split into pieces and each piece goes to one person you trust, sealed, inside their Velkani. No single piece \u2014 or any number below the threshold \u2014 reveals anything. If you ever lose everything, ask enough of them to show you their piece and you are back. Nothing is kept on any server."
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Theme.tokens.ink2
                    }
                }
            }

            // ---- who holds a piece now ----
            SmallLabel {
                objectName: "trusted.holders-label"
                visible: controller.holders.length > 0
                english: controller.holdersLabel
                untranslated: true
            }
            ListPanel {
                visible: controller.holders.length > 0
                width: parent.width
                Repeater {
                    model: controller.holders
                    delegate: PanelRow {
                        required property var modelData
                        required property int index
                        objectName: "trusted.holder." + index
                        width: column.width
                        icon: modelData.held ? "check_circle" : "schedule"
                        title: modelData.name
                        subtitle: modelData.label
                    }
                }
            }
            SmallLabel {
                visible: controller.untold.length > 0
                english: "Not yet told \u00b7 they are told once you are connected"
            }
            ListPanel {
                visible: controller.untold.length > 0
                width: parent.width
                Repeater {
                    model: controller.untold
                    delegate: PanelRow {
                        required property var modelData
                        required property int index
                        objectName: "trusted.untold." + index
                        width: column.width
                        icon: "schedule"
                        title: modelData.name
                        subtitle: modelData.label
                    }
                }
            }
            GradientOutlineButton {
                objectName: "trusted.take-back"
                visible: controller.holders.length > 0
                enabled: !controller.busy
                width: parent.width
                label: "Take all pieces back"
                onClicked: controller.takeBack(page)
            }
            SmallLabel {
                english: controller.holders.length > 0 ? "Or choose a new set (replaces these)" : "Choose 3 to 5 people"
            }

            // ---- the picker ----
            SurfaceCard {
                objectName: "trusted.too-few"
                visible: controller.candidates.length < 3
                width: parent.width
                padding: 16
                L.Text {
                    width: parent.width
                    english: "You need at least three accepted :Handles to split a key between. Connect with a few people first."
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.tokens.ink2
                }
            }
            ListPanel {
                visible: controller.candidates.length >= 3
                width: parent.width
                Repeater {
                    model: controller.candidates
                    delegate: Item {
                        id: candidate
                        required property var modelData
                        objectName: "trusted.candidate." + modelData.accountId
                        width: column.width
                        height: 58
                        InitialsAvatar {
                            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                            name: candidate.modelData.name
                            size: 38
                        }
                        L.Text {
                            anchors { left: parent.left; leftMargin: 62; right: box.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                            english: candidate.modelData.name
                            untranslated: true
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            color: Theme.tokens.ink
                        }
                        Rectangle {
                            id: box
                            objectName: "trusted.tick"
                            readonly property bool checked: candidate.modelData.chosen
                            anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
                            width: 22
                            height: 22
                            radius: 6
                            color: checked ? KitTokens.tokens.brand : "transparent"
                            border.width: checked ? 0 : 2
                            border.color: Theme.tokens.muted
                            Accessible.role: Accessible.CheckBox
                            Accessible.checked: checked
                            KitIcon {
                                anchors.centerIn: parent
                                visible: box.checked
                                name: "check"
                                size: 16
                                color: Theme.tokens.onBrand
                            }
                        }
                        TapHandler { onTapped: controller.toggle(candidate.modelData.accountId) }
                    }
                }
            }
            L.Text {
                objectName: "trusted.count"
                visible: controller.candidates.length >= 3
                english: controller.countLine
                untranslated: true
                font.pixelSize: 13
                color: Theme.tokens.ink2
            }
            GradientButton {
                objectName: "trusted.hand-out"
                visible: controller.candidates.length >= 3
                width: parent.width
                buttonHeight: 50
                label: "Hand out the pieces"
                enabled: controller.canHandOut
                busy: controller.busy
                onClicked: controller.handOut(page)
            }
        }
    }
}
