import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// When message banners may appear, the sounds of calls, and what a
// notification shows.
Column {
    id: card

    objectName: "notifications-card"

    NotificationsCardController { id: notifications }

    SettingsRadioGroup {
        objectName: "notifications.policy"
        width: card.width
        icon: "notifications"
        title: "Notify me"
        note: "When a message banner may appear"
        choices: [
            { value: "all", label: "All messages", subtitle: "Banner for every message \u2014 except the chat you are viewing right now." },
            { value: "bg", label: "Only when app is closed", subtitle: "No banners while Velkani is open on screen." },
            { value: "off", label: "Off", subtitle: "No message banners at all. Calls still ring." }
        ]
        value: notifications.policy
        onChanged: value => notifications.setPolicy(value)
    }
    PanelRow {
        objectName: "sound-ringtone"
        icon: "phone"
        title: "Ringtone"
        subtitle: notifications.ringtoneSubtitle
        tappable: true
        onTapped: notifications.pickRingtone(this)
    }
    PanelRow {
        objectName: "sound-caller-tune"
        icon: "tune"
        title: "My caller tune"
        subtitle: notifications.callerTuneSubtitle
        tappable: true
        onTapped: notifications.pickCallerTune(this)
    }
    VelkaniSwitchTile {
        objectName: "notifications.previews"
        sidePadding: 0
        width: card.width
        icon: "visibility"
        title: "Message previews"
        subtitle: "Show message text in notifications. Decrypted on this device only \u2014 off means just \"New message\"."
        value: notifications.messagePreviews
        onChanged: on => notifications.setMessagePreviews(on)
    }
    VelkaniSwitchTile {
        objectName: "notifications.avatars"
        sidePadding: 0
        width: card.width
        icon: "person"
        title: "Sender photo on notifications"
        subtitle: "Show the sender's picture on the card. Off means the app logo \u2014 useful if others can see your lock screen."
        value: notifications.notifAvatars
        onChanged: on => notifications.setNotifAvatars(on)
    }
}
