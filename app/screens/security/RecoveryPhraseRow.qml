import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens

// The settings' way to the recovery phrase page.
PanelRow {
    id: row

    objectName: "settings.recovery-phrase"
    icon: "badge"
    title: "Recovery phrase"
    subtitle: "Your 12 words: the only way back into your account"
    tappable: true
    onTapped: RecoveryPhrase.openRecoveryPhrase(row)
}
