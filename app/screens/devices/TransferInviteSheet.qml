import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The other device's request to move the chats: Accept or Reject. It
// cannot be dismissed beside it; closing without an answer rejects.
Item {
    id: sheet

    // Accepted: the transfer screen follows, sending when the other device pulled.
    signal accepted(bool sending)
    signal closeRequested()

    objectName: "transfer-invite-sheet"
    implicitHeight: column.implicitHeight + 48

    TransferInviteController { id: controller }

    Column {
        id: column
        x: 24
        y: 24
        width: sheet.width - 48
        spacing: 14

        L.Text {
            objectName: "transfer-invite.title"
            english: controller.title
            untranslated: true
            font.pixelSize: 20
            font.bold: true
            color: Theme.tokens.ink
        }
        L.Text {
            objectName: "transfer-invite.sentence"
            width: parent.width
            untranslated: true
            english: controller.sentence
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.tokens.ink
        }
        L.Text {
            width: parent.width
            english: "Keep Velkani open on both phones until it finishes."
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.tokens.ink2
        }
        GradientButton {
            objectName: "transfer-invite.accept"
            width: parent.width
            label: "Accept"
            onClicked: {
                const sending = controller.pull
                controller.accept()
                sheet.accepted(sending)
                sheet.closeRequested()
            }
        }
        GradientOutlineButton {
            objectName: "transfer-invite.reject"
            width: parent.width
            label: "Reject"
            onClicked: {
                controller.reject()
                sheet.closeRequested()
            }
        }
    }
}
