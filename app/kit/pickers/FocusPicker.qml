import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// Files one message of a conversation into a Focus collection, or into a
// new one made on the spot. Opened as a page by name with the
// conversation's contact id and the message's local id; it closes itself
// once the message is filed (or refused) and the notice tells which.
Rectangle {
    id: picker

    property string contactId
    property string messageId

    readonly property alias controller: controller

    objectName: "focus-picker"
    color: Theme.tokens.surface

    FocusPickerController {
        id: controller
        contactId: picker.contactId
        messageId: picker.messageId
        onCloseRequested: {
            if (picker.StackView.view)
                picker.StackView.view.pop()
        }
    }

    Column {
        id: column
        width: Math.min(parent.width, 720)
        anchors.horizontalCenter: parent.horizontalCenter
        topPadding: 16
        bottomPadding: 16
        spacing: 6

        Item {
            width: parent.width
            height: 44

            Row {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                GradientIcon { anchors.verticalCenter: parent.verticalCenter; name: "focus"; size: 24 }
                L.Text {
                    anchors.verticalCenter: parent.verticalCenter
                    english: "Add to Focus"
                    font.pixelSize: 18
                    font.weight: Font.ExtraBold
                    color: Theme.tokens.ink
                }
            }
            SheetCloseButton {
                objectName: "focus-picker-close"
                anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                visible: picker.StackView.view !== null
                handler: () => picker.StackView.view.pop()
            }
        }

        L.Text {
            objectName: "focus-picker-none"
            visible: controller.collectionCount === 0
            x: 20
            width: parent.width - 40
            english: "No Focuses yet — create one below."
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.tokens.muted
        }

        Repeater {
            model: controller

            delegate: Item {
                id: row

                required property string contactId
                required property string title
                required property string initials

                objectName: "focus-picker-" + contactId
                width: column.width
                height: 58

                InitialsAvatar {
                    id: avatar
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    size: 40
                    name: row.initials
                    focusCollection: true
                }
                L.Text {
                    anchors { left: avatar.right; leftMargin: 12; right: parent.right; rightMargin: 20
                        verticalCenter: parent.verticalCenter }
                    english: row.title
                    untranslated: true
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.tokens.ink
                }
                TapHandler { onTapped: controller.file(picker, row.contactId) }
            }
        }

        Rectangle {
            x: 20
            width: parent.width - 40
            height: 1
            color: KitTokens.tokens.divider
        }

        Item {
            objectName: "focus-picker-create"
            width: parent.width
            height: 54

            GradientIcon {
                id: addIcon
                x: 28
                anchors.verticalCenter: parent.verticalCenter
                name: "add"
                size: 24
            }
            L.Text {
                anchors { left: addIcon.right; leftMargin: 16; verticalCenter: parent.verticalCenter }
                english: "Create new Focus"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.tokens.ink
            }
            TapHandler { onTapped: controller.createAndFile(picker) }
        }
    }
}
