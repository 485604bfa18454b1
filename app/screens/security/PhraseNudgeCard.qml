import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The chat list's reminder to write the 12 words down; it opens the
// recovery phrase page.
GlassCard {
    id: card

    objectName: "phrase-nudge-card"
    implicitHeight: column.implicitHeight + 24

    Column {
        id: column
        width: parent.width
        spacing: 8

        L.Text {
            width: parent.width
            english: "Save your 12 words"
            font.pixelSize: 15
            font.bold: true
            color: Theme.tokens.ink
        }
        L.Text {
            width: parent.width
            english: "They are your account, and nobody can reset them for you. Write them down and keep them offline."
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.tokens.ink2
        }
        VelkaniButton {
            objectName: "phrase-nudge.open"
            icon: "badge"
            label: "Show my words"
            onClicked: RecoveryPhrase.openRecoveryPhrase(card)
        }
    }
}
