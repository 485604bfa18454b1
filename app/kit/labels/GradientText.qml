import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// Text in the accent colour (the tokens' green); every other text property
// passes through.
L.Text {
    color: KitTokens.tokens.green
}
