import QtQuick
import Velkani.Theme

// The amber mark of recovery words not yet saved.
Rectangle {
    width: 9
    height: 9
    radius: 4.5
    color: Theme.tokens.warn
}
