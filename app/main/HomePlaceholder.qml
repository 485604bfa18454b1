import QtQuick
import Velkani.Kit

// Stands in for the home shell until it is built. Like the shell, it keeps
// the selection of the desktop pane and publishes it to everything below
// while the window is wide enough for two panes.
ScreenPlaceholder {
    id: home

    // The desktop layout from this width on; narrower windows push pages.
    readonly property bool wide: width >= 880
    readonly property TwoPaneScope velkaniTwoPane: wide ? pane : null

    name: "HomeScreen"

    TwoPaneScope {
        id: pane
    }
}
