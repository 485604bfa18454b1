import QtQuick
import Velkani.Theme
import Velkani.Screens

// Stands in for the first screen until the account's settings have loaded:
// the launch picture on the page colour; nothing on it reacts to input.
Rectangle {
    color: Theme.tokens.page

    LaunchFrame {
        anchors.centerIn: parent
    }
}
