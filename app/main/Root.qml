import QtQuick
import Velkani.Theme

// The outermost item: the page colour of the current theme under the app
// widget, which the root rebuilds at every restart.
Rectangle {
    objectName: "root"
    color: Theme.tokens.page
}
