import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// Notifications are off on this device: what to switch on, and a button to
// the system's settings. `mutedChannel` is empty when none is known.
ChatNoticeCard {
    id: card

    property string mutedChannel
    // Opens the settings; whether a page opened.
    property var openSettings: channel => false

    objectName: "notif-off-card"
    icon: "notifications_off"
    iconColour: KitTokens.tokens.danger
    title: L.Lang.translate("Notifications are off on this ", L.Lang.revision) + L.Lang.translate("device", L.Lang.revision)
    sentences: ChatCardTexts.notifOffBody(mutedChannel)

    actions: Component {
        VelkaniButtonBar {
            VelkaniButton {
                objectName: "notif-off-open-settings"
                label: "Open Settings"
                onClicked: card.openSettings(card.mutedChannel)
            }
        }
    }
}
