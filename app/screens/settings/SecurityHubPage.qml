import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The Security hub: screenshot protection with how many chats it covers,
// the post-quantum self-test, the message-safety and delete switches, the
// quiet switch, the app lock, and the recovery key's pieces with trusted
// people and those I hold for others.
SettingsPageFrame {
    id: page

    objectName: "settings-hub.security"
    title: "Security"

    SecurityHubController { id: hub }

    ListPanel {
        width: parent.width

        VelkaniSwitchTile {
            objectName: "security.screenshot-protection"
            sidePadding: 0
            width: parent.width
            icon: "phonelink_lock"
            title: L.Lang.keyed("screenshot_protection", L.Lang.revision)
            titleOneLine: true
            subtitle: hub.protectionSummary
            subtitleLines: 2
            value: hub.protectDefault
            onChanged: on => hub.setProtectAll(on)
        }
        PanelRow {
            objectName: "security.post-quantum"
            icon: "verified_user"
            title: "Post-quantum protection"
            subtitle: "ML-KEM-1024 \u00b7 KEM ratchet \u00b7 ML-DSA-65 \u00b7 sealed sender \u2014 tap to see this device\u2019s self-test"
            tappable: true
            onTapped: page.showPqSheet()
        }
        VelkaniSwitchTile {
            objectName: "security.safety-blur"
            sidePadding: 0
            width: parent.width
            icon: "shield"
            title: "Warn me about abusive messages"
            subtitle: "Flagged messages blur until you choose to view them. Checked on this device only."
            value: hub.safetyBlur
            onChanged: on => hub.setSafetyBlur(on)
        }
        VelkaniSwitchTile {
            objectName: "security.safety-nudge"
            sidePadding: 0
            width: parent.width
            icon: "gpp_bad"
            title: "Think-twice before sending"
            subtitle: "A gentle check before a message that may come across as hurtful goes out."
            value: hub.safetyNudge
            onChanged: on => hub.setSafetyNudge(on)
        }
        VelkaniSwitchTile {
            objectName: "security.confirm-deletes"
            sidePadding: 0
            width: parent.width
            icon: "delete"
            title: "Ask to confirm before delete"
            subtitle: "Delete for me gives you a moment to Undo; other deletes cannot be undone, though a backup made earlier may still hold them. This device only."
            value: hub.confirmDeletes
            onChanged: on => hub.setConfirmDeletes(on)
        }
        PanelRow {
            objectName: "settings-row.DuressScreen"
            icon: "visibility_off"
            title: "Quiet switch"
            subtitle: "A separate way in that opens only the conversations you choose"
            tappable: true
            onTapped: page.openNamed("DuressScreen")
        }
        AppLockCard { width: parent.width }
        PanelRow {
            objectName: "settings-row.TrustedContactsScreen"
            icon: "group"
            title: "Trusted contacts"
            subtitle: hub.trustedSubtitle
            tappable: true
            onTapped: page.openNamed("TrustedContactsScreen")
        }
        PanelRow {
            objectName: "settings-row.HeldSharesScreen"
            visible: hub.heldCount > 0
            icon: "lock"
            accent: Theme.tokens.violet
            title: "Recovery pieces I hold"
            subtitle: hub.heldSubtitle
            tappable: true
            onTapped: page.openNamed("HeldSharesScreen")
        }
    }
}
