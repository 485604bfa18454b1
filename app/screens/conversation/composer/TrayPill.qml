import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// A kind pill of the reactions tray's header: the current one on the second
// surface with ink text and a magenta ring.
Rectangle {
    id: pill

    property string label
    property bool current: false

    signal picked()

    implicitWidth: text.implicitWidth + 24
    implicitHeight: 30
    radius: height / 2
    color: current ? KitTokens.tokens.surface2 : "transparent"
    border.width: 1
    border.color: current ? Qt.rgba(KitTokens.tokens.magenta.r, KitTokens.tokens.magenta.g,
        KitTokens.tokens.magenta.b, 0.55) : KitTokens.tokens.border

    L.Text {
        id: text
        anchors.centerIn: parent
        english: pill.label
        color: pill.current ? KitTokens.tokens.ink : KitTokens.tokens.muted
        font.pixelSize: 13
        font.weight: Font.DemiBold
    }
    TapHandler { onTapped: pill.picked() }
}
