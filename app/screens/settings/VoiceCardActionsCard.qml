import QtQuick
import Velkani.Kit
import Velkani.Screens

// The quick actions under each voice note in Data → Voice.
SettingsToggleGroup {
    objectName: "voice-card-actions"
    icon: "tune"
    title: "Voice card actions"
    note: "The quick actions under each voice note in Data \u2192 Voice. Off hides the icon from the card; nothing else changes."
    toggles: [
        { key: "voice-rename", label: "Rename", icon: "edit" },
        { key: "voice-forward", label: "Forward", icon: "arrow_forward" },
        { key: "voice-share", label: "Share", icon: "share" },
        { key: "voice-delete", label: "Delete", icon: "delete" },
    ]
    values: voice.shown
    onChanged: (key, on) => voice.setShown(key, on)

    VoiceCardActionsController { id: voice }
}
