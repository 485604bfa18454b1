import QtQuick
import Velkani.Theme
import Velkani.L10n as L

// Text in the accent colour (the tokens' green); every other text property
// passes through.
L.Text {
    color: Theme.tokens.green
}
