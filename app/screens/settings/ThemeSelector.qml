import QtQuick
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The theme mode: the system's, or light or dark whatever the system says.
SettingsRadioGroup {
    required property ChoiceCardsController cards

    objectName: "theme-selector"
    icon: "palette"
    title: "Default Themes"
    note: L.Lang.translate("System follows your ", L.Lang.revision) + L.Lang.translate("device", L.Lang.revision)
        + L.Lang.translate("; Light and Dark stay put", L.Lang.revision)
    choices: [
        { value: "system", label: "System" },
        { value: "light", label: "Light" },
        { value: "dark", label: "Dark" },
    ]
    value: cards.themeMode
    onChanged: mode => cards.setThemeMode(mode)
}
