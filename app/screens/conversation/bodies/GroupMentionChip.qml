import QtQuick
import QtQuick.Shapes
import Velkani.Kit

// The chip of a whole-group mention: two people on the living gradient,
// drawn `glyph` px wide in the middle of the round chip.
Rectangle {
    id: chip

    property real glyph: 10

    radius: width / 2
    gradient: LivingGradient {}

    Shape {
        anchors.centerIn: parent
        width: chip.glyph
        height: chip.glyph
        ShapePath {
            fillColor: KitTokens.tokens.onBrand
            strokeColor: "transparent"
            scale: Qt.size(chip.glyph / 24, chip.glyph / 24)
            PathSvg { path: "M9 4 A3.5 3.5 0 1 1 8.99 4 Z M2 20 C2 14 16 14 16 20 Z M16 5 A3 3 0 1 1 15.99 5 Z M17 14 C20 14 22 16 22 20 L18 20 C18 17 17.5 15.5 17 14 Z" }
        }
    }
}
