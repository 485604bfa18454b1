import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// The reactions under a bubble on its side, overlapping the bubble's lower
// edge by a fifth of the chip's height.
Rectangle {
    id: chip

    property string label
    property bool mine: false

    implicitWidth: text.implicitWidth + 14
    implicitHeight: text.implicitHeight + 4
    radius: 12
    color: KitTokens.tokens.surface2
    border.width: 1
    border.color: mine ? Qt.rgba(KitTokens.tokens.brand.r, KitTokens.tokens.brand.g, KitTokens.tokens.brand.b, 0.7)
        : KitTokens.tokens.border

    L.Text {
        id: text
        objectName: "reaction-label"
        anchors.centerIn: parent
        english: chip.label
        untranslated: true
        font.pixelSize: 14
        color: KitTokens.tokens.ink
    }
}
