import QtQuick
import Velkani.Kit
import Velkani.Screens

// The one action a double tap on a bubble runs.
SettingsRadioGroup {
    required property ChoiceCardsController cards

    objectName: "double-tap-setting"
    icon: "bolt"
    title: "Double-tap a message"
    note: "One quick action on any message bubble. Off keeps a single tap instant."
    choices: [
        { value: "off", label: "Off" },
        { value: "forward", label: "Forward" },
        { value: "copy", label: "Copy" },
        { value: "share", label: "Share" },
    ]
    value: cards.doubleTap
    onChanged: action => cards.setDoubleTap(action)
}
