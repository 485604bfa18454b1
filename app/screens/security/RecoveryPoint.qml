import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// One bulleted point of a security card: a small round gradient dot and the text.
Row {
    id: point

    property string english

    spacing: 10

    Rectangle {
        y: 6
        width: 7
        height: 7
        radius: 3.5
        gradient: Gradient {
            GradientStop { position: 0; color: KitTokens.tokens.brand }
            GradientStop { position: 1; color: Theme.tokens.accent }
        }
    }
    L.Text {
        width: point.width - 17
        english: point.english
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Theme.tokens.ink2
    }
}
