import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The forward target picker, opened as a page by name: the messages of one
// conversation (`messageId` for one, `messageIds` for several) go to every
// chat the user ticks; the page closes as the forwarding starts.
Rectangle {
    id: picker

    property string contactId
    property string messageId
    property var messageIds: []

    readonly property alias controller: controller

    objectName: "forward-picker"
    color: Theme.tokens.surface

    ForwardPickerController {
        id: controller
        contactId: picker.contactId
        messageId: picker.messageId
        messageIds: picker.messageIds
    }

    Item {
        id: head
        width: parent.width
        height: 56

        L.Text {
            objectName: "forward-title"
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            english: "Forward to"
            font.pixelSize: 18
            font.weight: Font.ExtraBold
            color: Theme.tokens.ink
        }
        SheetCloseButton {
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            visible: picker.StackView.view !== null
            handler: () => picker.StackView.view.pop()
        }
    }

    L.Text {
        objectName: "forward-none"
        visible: controller.targetCount === 0
        anchors.centerIn: parent
        english: "No connected :Handles yet."
        font.pixelSize: 14
        color: Theme.tokens.muted
    }

    ListView {
        anchors { top: head.bottom; left: parent.left; right: parent.right; bottom: send.top; bottomMargin: 8 }
        clip: true
        model: controller

        delegate: Item {
            id: target

            required property string contactId
            required property string display
            required property string initials
            required property bool group
            required property bool picked

            objectName: "forward-to-" + contactId
            width: ListView.view.width
            height: 58

            InitialsAvatar {
                id: avatar
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                size: 40
                name: target.initials
                group: target.group
            }
            L.Text {
                anchors { left: avatar.right; leftMargin: 12; right: tick.left; rightMargin: 10
                    verticalCenter: parent.verticalCenter }
                english: target.display
                untranslated: true
                elide: Text.ElideRight
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.tokens.ink
            }
            Rectangle {
                id: tick
                anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
                width: 22
                height: 22
                radius: 11
                color: target.picked ? KitTokens.tokens.brand : "transparent"
                border.width: target.picked ? 0 : 2
                border.color: KitTokens.tokens.muted
                KitIcon {
                    anchors.centerIn: parent
                    visible: target.picked
                    name: "check"
                    size: 16
                    color: KitTokens.tokens.onBrand
                }
            }
            TapHandler { onTapped: controller.toggle(target.contactId) }
        }
    }

    VelkaniButtonBar {
        id: send
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        expand: true
        VelkaniButton {
            objectName: "forward-send"
            label: controller.sendLabel
            icon: "arrow_forward"
            enabled: controller.pickedCount > 0
            onClicked: {
                const view = picker.StackView.view
                controller.send(picker)
                if (view)
                    view.pop()
            }
        }
    }
}
