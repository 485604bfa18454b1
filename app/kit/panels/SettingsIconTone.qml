import QtQuick

// Marks a settings page's body: icons inside turn white in dark themes
// (`KitScopes.insideSettingsTone`). The marker never asks its icons to
// re-read it.
Item {
    readonly property bool velkaniSettingsTone: true
}
