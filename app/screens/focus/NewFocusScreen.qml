import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The page that creates a Focus collection: its name, "Create Focus", and
// the collections there are, each of which replaces the page with its
// conversation as the new one does.
Rectangle {
    id: page

    readonly property alias controller: controller

    objectName: "new-focus"
    color: Theme.tokens.page

    NewFocusController {
        id: controller
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        title: Component {
            L.Text {
                english: "New Focus"
                color: Theme.tokens.ink
                font.pixelSize: 18
                font.weight: Font.ExtraBold
            }
        }
    }

    Flickable {
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentHeight: body.implicitHeight
        clip: true

        Column {
            id: body
            x: 15
            width: parent.width - 30
            topPadding: 8
            bottomPadding: 28 + Qt.inputMethod.keyboardRectangle.height
            spacing: 12

            L.Text {
                width: parent.width
                english: "A Focus is a place to keep messages and notes — filed from any chat, or written straight in. It lives on this device only."
                wrapMode: Text.Wrap
                lineHeight: 1.45
                font.pixelSize: 13
                color: Theme.tokens.ink2
            }

            Column {
                width: parent.width
                spacing: 6

                Rectangle {
                    width: parent.width
                    implicitHeight: nameInput.implicitHeight
                    radius: 14
                    color: Theme.tokens.surface2
                    border.width: 1
                    border.color: controller.error !== "" ? KitTokens.tokens.danger : Theme.tokens.border

                    TextField {
                        id: nameInput
                        objectName: "new-focus-name"
                        anchors { left: parent.left; leftMargin: 14; right: parent.right; rightMargin: 14 }
                        topPadding: 14
                        bottomPadding: 14
                        leftPadding: 0
                        rightPadding: 0
                        background: null
                        focus: true
                        font.pixelSize: 15
                        color: Theme.tokens.ink
                        onTextChanged: controller.name = text
                        onAccepted: controller.create(page)
                        Component.onCompleted: forceActiveFocus()

                        L.Text {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: nameInput.text === ""
                            english: "e.g. Finance, Health"
                            font.pixelSize: 15
                            color: Theme.tokens.muted
                        }
                    }
                }

                L.Text {
                    objectName: "new-focus-error"
                    visible: controller.error !== ""
                    width: parent.width
                    english: controller.error
                    untranslated: true
                    wrapMode: Text.Wrap
                    font.pixelSize: Math.round(12.5)
                    color: KitTokens.tokens.danger
                }
            }

            VelkaniButtonBar {
                width: parent.width
                VelkaniButton {
                    objectName: "new-focus-create"
                    label: "Create Focus"
                    icon: "add"
                    busy: controller.busy
                    onClicked: controller.create(page)
                }
            }

            L.Text {
                visible: controller.collectionCount > 0
                topPadding: 8
                english: "Your Focuses"
                font.pixelSize: 15
                font.weight: Font.ExtraBold
                color: Theme.tokens.ink
            }

            ListPanel {
                visible: controller.collectionCount > 0
                width: parent.width

                Repeater {
                    model: controller

                    delegate: PanelRow {
                        id: focusRow

                        required property string contactId
                        required property string title
                        required property int count

                        objectName: "new-focus-row-" + contactId
                        icon: "focus"
                        tappable: true
                        title: focusRow.title
                        accent: KitTokens.tokens.brand
                        trailing: Component {
                            Text {
                                text: focusRow.count
                                font.pixelSize: 13
                                font.weight: Font.Bold
                                color: KitTokens.tokens.muted
                            }
                        }
                        onTapped: controller.open(page, focusRow.contactId)
                    }
                }
            }
        }
    }
}
