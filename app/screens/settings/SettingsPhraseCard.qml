import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The hub list's card while a one-tap account's recovery words are not
// saved: it cannot be closed, and goes once the words are confirmed.
Rectangle {
    id: card

    objectName: "phrase-card"
    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: Theme.tokens.surface
    border.width: 1.5
    border.color: Theme.tokens.warn

    Column {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 10

        Row {
            spacing: 8
            PhraseDot { anchors.verticalCenter: parent.verticalCenter }
            L.Text {
                english: "Save your 12 recovery words"
                font.pixelSize: 16
                font.bold: true
                color: Theme.tokens.ink
            }
        }
        L.Text {
            width: parent.width
            english: "This account was made with one tap and its recovery words have not been saved yet. They are the only way back into it if this PC is lost or reset \u2014 nobody, not even Velkani, can recover it for you. The amber dot goes once they are saved."
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.tokens.ink2
        }
        VelkaniButton {
            objectName: "phrase-card-save"
            icon: "badge"
            label: "Save them now"
            onClicked: RecoveryPhrase.openRecoveryPhrase(card)
        }
    }
}
