import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The chat list's reminder, a day after a one-tap start, to save the 12
// words; it opens the recovery phrase page, and its close button stops it
// for good.
GlassCard {
    id: card

    objectName: "phrase-nudge-card"
    implicitHeight: column.implicitHeight + 24

    Column {
        id: column
        width: parent.width - 36
        spacing: 8

        Row {
            spacing: 8
            KitIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "badge"
                size: 20
                color: Theme.tokens.warn
            }
            L.Text {
                anchors.verticalCenter: parent.verticalCenter
                english: "Save your 12 words"
                font.pixelSize: 15
                font.bold: true
                color: Theme.tokens.ink
            }
        }
        L.Text {
            width: parent.width
            english: "They are your account, and nobody can reset them for you \u2014 not even us. Settings \u2192 Account \u2192 Recovery phrase."
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.tokens.ink2
        }
        KitTextButton {
            objectName: "phrase-nudge.open"
            label: "Save them now"
            ink: Theme.tokens.brand
            onClicked: RecoveryPhrase.openRecoveryPhrase(card)
        }
    }
    ToolButton {
        objectName: "phrase-nudge.dismiss"
        anchors { right: parent.right; top: parent.top }
        implicitWidth: 32
        implicitHeight: 32
        padding: 0
        ToolTip.visible: hovered
        ToolTip.text: L.Lang.translate("Dismiss", L.Lang.revision)
        contentItem: Item {
            KitIcon {
                anchors.centerIn: parent
                name: "close"
                size: 18
                color: Theme.tokens.muted
            }
        }
        onClicked: PhraseNudge.dismiss()
    }
}
