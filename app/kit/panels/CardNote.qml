import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// A muted, centred note under cards.
Item {
    id: note

    property string text
    property real fontSize: 12.5

    implicitHeight: label.implicitHeight + 24

    L.Text {
        id: label
        objectName: "card-note"
        x: 28
        y: 12
        width: note.width - 56
        english: note.text
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        lineHeight: 1.4
        font.pixelSize: note.fontSize
        color: KitTokens.tokens.muted
    }
}
