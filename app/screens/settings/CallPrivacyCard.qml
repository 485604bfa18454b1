import QtQuick
import Velkani.Kit
import Velkani.Screens

// What the people on a call learn: my identity when I call, the caller's
// on my ring screen, and whether anyone may record me.
Column {
    id: card

    objectName: "call-privacy-card"

    CallPrivacyCardController { id: calls }

    VelkaniSwitchTile {
        objectName: "call-privacy.hide-my-id"
        sidePadding: 0
        width: card.width
        titleOneLine: true
        icon: "visibility_off"
        title: "Hide my identity when calling"
        subtitle: "People you call see \"Velkani call\" instead of your handle and photo"
        value: calls.hideMyIdentity
        onChanged: on => calls.setHideMyIdentity(on)
    }
    VelkaniSwitchTile {
        objectName: "call-privacy.hide-peer-id"
        sidePadding: 0
        width: card.width
        titleOneLine: true
        icon: "phone"
        title: "Hide caller identity when I receive"
        subtitle: "Your ring screen stays anonymous \u2014 for calls in public"
        value: calls.hidePeerIdentity
        onChanged: on => calls.setHidePeerIdentity(on)
    }
    VelkaniSwitchTile {
        objectName: "call-privacy.block-recording"
        sidePadding: 0
        width: card.width
        titleOneLine: true
        icon: "block"
        title: "Never allow call recording"
        subtitle: "On: every request to record you is declined automatically, and the other side is told at once that you don't allow it."
        value: calls.blockRecording
        onChanged: on => calls.setBlockRecording(on)
    }
}
