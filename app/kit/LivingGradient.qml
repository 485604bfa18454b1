import QtQuick
import Velkani.Theme

// The accent fill: the palette's living stops (the brand colour twice) from
// the left edge to the right edge.
Gradient {
    orientation: Gradient.Horizontal
    GradientStop { position: 0; color: Theme.tokens.brand }
    GradientStop { position: 1; color: Theme.tokens.brand }
}
