import QtQuick
import Velkani.Kit
import Velkani.Screens

// The message menu's items: each can be switched off and stays listed here.
SettingsToggleGroup {
    required property ChoiceCardsController cards

    objectName: "settings-message-menu"
    icon: "filter_list"
    title: "Message menu"
    note: "What the \u2304 on a message offers. Everything is on; switch off what you never use. Each item still shows only where it applies."
    toggles: cards.menuItems
    values: cards.menuShown
    onChanged: (key, on) => cards.setMenuItem(key, on)
}
