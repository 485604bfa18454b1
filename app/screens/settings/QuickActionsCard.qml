import QtQuick
import Velkani.Kit
import Velkani.Screens

// The shortcut icons beside bubbles, all off until chosen.
SettingsToggleGroup {
    required property ChoiceCardsController cards

    objectName: "quick-actions-setting"
    icon: "auto_awesome"
    title: "Quick actions"
    note: "Shortcut icons beside message bubbles. Off by default \u2014 everything here is always on the \u2304 menu of any message, so switch on only what you reach for."
    toggles: [
        { key: "react", label: "React", icon: "add" },
        { key: "reply", label: "Reply", icon: "forum" },
        { key: "forward", label: "Forward", icon: "arrow_forward" },
    ]
    values: cards.quickActions
    onChanged: (key, on) => cards.setQuickAction(key, on)
}
