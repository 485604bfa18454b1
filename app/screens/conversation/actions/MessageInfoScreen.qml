import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens

// "Message info", opened by name with the chat's `contactId` and the
// message's `messageId`: the user's own message in a group shows how far it
// reached each member; any other message its time rows.
Rectangle {
    id: page

    property alias contactId: info.contactId
    property alias messageId: info.messageId
    readonly property alias info: info

    objectName: "message-info"
    color: Theme.tokens.surface

    MessageInfoController {
        id: info
    }

    Loader {
        anchors.fill: parent
        sourceComponent: info.groupPage ? receipts : sheet
    }
    Component {
        id: receipts
        GroupMessageInfoScreen {
            info: page.info
        }
    }
    Component {
        id: sheet
        Item {
            MessageInfoRows {
                x: 20
                y: 16
                width: parent.width - 40
                info: page.info
            }
            SheetCloseButton {
                objectName: "message-info-close"
                anchors { right: parent.right; rightMargin: 12; top: parent.top; topMargin: 12 }
                visible: page.StackView.view !== null
                handler: () => page.StackView.view.pop()
            }
        }
    }
}
