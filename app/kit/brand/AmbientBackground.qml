import QtQuick
import Velkani.Kit

// The living backdrop behind the screens: the page colour with four soft
// glows of the brand colour and 17 small particles that drift upwards,
// sway and twinkle. `calm` dims it and holds it still; it moves only in
// the foreground while visible, with a theme that has a glow, and never in
// a test run.
Item {
    id: ambient

    property bool calm: false
    readonly property alias motion: motion

    AmbientMotion {
        id: motion
        calm: ambient.calm
        shown: ambient.visible
        glow: KitTokens.tokens.glow
    }

    AmbientGlowLayer {
        objectName: "ambient-glow"
        anchors.fill: parent
        pageColour: KitTokens.tokens.page
        brand: KitTokens.tokens.brand
        strength: motion.strength
    }

    // Exists only while there is a glow to draw.
    Loader {
        anchors.fill: parent
        active: motion.strength > 0
        sourceComponent: AmbientParticleLayer {
            objectName: "ambient-particles"
            phase: motion.phase
            strength: motion.strength
            brand: KitTokens.tokens.brand
        }
    }
}
