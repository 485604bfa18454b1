import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// A system notice: a rounded pill with a key or timer icon and the notice,
// centred, or at the start for long notices and the recovery key's.
Item {
    id: pill

    property string text
    property bool startAligned: false
    property bool keyIcon: false

    implicitHeight: shape.height + 16

    Rectangle {
        id: shape
        objectName: "system-pill"
        readonly property real maxWidth: pill.width
        x: pill.startAligned ? 0 : (pill.width - width) / 2
        y: 8
        width: Math.min(maxWidth, content.implicitWidth + 28)
        height: content.height + 14
        radius: 14
        color: KitTokens.tokens.surface2

        Row {
            id: content
            x: 14
            y: 7
            spacing: 6

            BubbleIcon {
                id: glyph
                y: 1
                name: pill.keyIcon ? "key" : "timer"
                size: 14
                color: KitTokens.tokens.green
            }
            L.Text {
                id: label
                width: Math.min(implicitWidth, shape.maxWidth - 28 - glyph.width - content.spacing)
                english: pill.text
                untranslated: true
                wrapMode: Text.Wrap
                horizontalAlignment: pill.startAligned ? Text.AlignLeft : Text.AlignHCenter
                font.pixelSize: Math.round(12.5)
                lineHeight: 1.35
                color: KitTokens.tokens.ink2
            }
        }
    }
}
