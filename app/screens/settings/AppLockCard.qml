import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// Asking for proof to open Velkani, the app PIN, and locking at once.
Column {
    id: card

    objectName: "app-lock-card"

    AppLockCardController { id: lock }

    VelkaniSwitchTile {
        objectName: "app-lock.require"
        sidePadding: 0
        width: card.width
        icon: "lock"
        title: "Require unlock"
        subtitle: L.Lang.translate("Your Velkani PIN, Face ID / fingerprint or recovery phrase to open Velkani, never the ", L.Lang.revision)
            + L.Lang.translate("device", L.Lang.revision) + L.Lang.translate("\u2019s passcode", L.Lang.revision)
        value: lock.lockOn
        onChanged: on => lock.setLockOn(on, card)
    }
    PanelRow {
        objectName: "app-lock.pin"
        icon: "pin"
        title: "Velkani PIN"
        subtitle: lock.pinSubtitle
        tappable: true
        trailing: Component {
            L.Text {
                objectName: "app-lock.pin-action"
                english: lock.pinSet ? "Change" : "Set"
                font.pixelSize: 14
                font.bold: true
                color: Theme.tokens.brand
            }
        }
        onTapped: lock.choosePin(card)
    }
    PanelRow {
        objectName: "app-lock.lock-now"
        visible: lock.lockOn
        icon: "lock_clock"
        title: "Lock now"
        subtitle: "Lock Velkani immediately"
        tappable: true
        onTapped: lock.lockNow()
    }
}
