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
    // For other uses of the picker: the heading, the send label's words, a
    // row under the heading, a note and an action above the send button,
    // and what shows in place of an empty list.
    property string title: "Forward to"
    property string verb: "Forward to"
    property string sendIcon: "arrow_forward"
    property Component header: null
    property string note
    property string noteKey
    property Component extraAction: null
    property Component empty: null
    // Set: sending only reports the ticked chats through `chosen`.
    property bool answersPick: false

    signal chosen(var contactIds)

    readonly property alias controller: controller

    objectName: "forward-picker"
    color: Theme.tokens.surface

    ForwardPickerController {
        id: controller
        contactId: picker.contactId
        messageId: picker.messageId
        messageIds: picker.messageIds
        verb: picker.verb
    }

    Item {
        id: head
        width: parent.width
        height: 56

        L.Text {
            objectName: "forward-title"
            x: 20
            anchors.verticalCenter: parent.verticalCenter
            english: picker.title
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

    Loader {
        id: headerRow
        anchors { top: head.bottom; left: parent.left; right: parent.right }
        active: picker.header !== null
        sourceComponent: picker.header
    }

    Loader {
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter }
        // Above the empty list, which would take its taps.
        z: 1
        active: picker.empty !== null && controller.targetCount === 0
        sourceComponent: picker.empty
    }

    L.Text {
        objectName: "forward-none"
        visible: controller.targetCount === 0 && picker.empty === null
        anchors.centerIn: parent
        english: "No connected :Handles yet."
        font.pixelSize: 14
        color: Theme.tokens.muted
    }

    ListView {
        anchors { top: headerRow.bottom; left: parent.left; right: parent.right; bottom: extra.top; bottomMargin: 8 }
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

    Loader {
        id: extra
        anchors { left: parent.left; right: parent.right; bottom: send.top; leftMargin: 16; rightMargin: 16
            bottomMargin: item ? 10 : 0 }
        height: item ? item.implicitHeight : 0
        active: picker.extraAction !== null
        sourceComponent: picker.extraAction
    }

    VelkaniButtonBar {
        id: send
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 16 }
        expand: true
        caption: picker.note
        captionKey: picker.noteKey
        VelkaniButton {
            objectName: "forward-send"
            label: controller.sendLabel
            icon: picker.sendIcon
            enabled: controller.pickedCount > 0
            onClicked: {
                if (picker.answersPick) {
                    picker.chosen(controller.picked)
                    return
                }
                const view = picker.StackView.view
                controller.send(picker)
                if (view)
                    view.pop()
            }
        }
    }
}
