import QtQuick
import Velkani.Theme
import Velkani.Kit

// An icon in the accent colour: the tokens' green, white inside a dark
// settings page.
KitIcon {
    readonly property bool whiteTone: Theme.dark && KitScopes.insideSettingsTone(parent)

    color: whiteTone ? "white" : KitTokens.tokens.green
}
