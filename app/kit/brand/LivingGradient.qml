import QtQuick
import Velkani.Kit

// The accent fill: the palette's living stops (the brand colour twice) from
// the left edge to the right edge.
Gradient {
    orientation: Gradient.Horizontal
    GradientStop { position: 0; color: KitTokens.tokens.brand }
    GradientStop { position: 1; color: KitTokens.tokens.brand }
}
