import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The other device's invite to sync: Accept or Reject. It cannot be
// dismissed beside it; closing without an answer rejects.
Item {
    id: sheet

    // Accepted: the sync screen follows the run.
    signal accepted()
    signal closeRequested()

    objectName: "sync-invite-sheet"
    implicitHeight: column.implicitHeight + 48

    SyncInviteController { id: controller }

    Column {
        id: column
        x: 24
        y: 24
        width: sheet.width - 48
        spacing: 14

        L.Text {
            objectName: "sync-invite.title"
            english: controller.title
            untranslated: true
            font.pixelSize: 20
            font.bold: true
            color: Theme.tokens.ink
        }
        L.Text {
            objectName: "sync-invite.sentence"
            width: parent.width
            untranslated: true
            english: controller.sentence
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.tokens.ink
        }
        L.Text {
            width: parent.width
            english: "Keep Velkani open on both devices until it finishes."
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.tokens.ink2
        }
        GradientButton {
            objectName: "sync-invite.accept"
            width: parent.width
            label: "Accept"
            onClicked: {
                controller.accept()
                sheet.accepted()
                sheet.closeRequested()
            }
        }
        GradientOutlineButton {
            objectName: "sync-invite.reject"
            width: parent.width
            label: "Reject"
            onClicked: {
                controller.reject()
                sheet.closeRequested()
            }
        }
    }
}
