import QtQuick
import QtQuick.Shapes

// The product logo, a vector drawing on a 100-unit view box scaled into a
// size-by-size box: a green disc, a black disc with a speech-bubble tail to
// the lower right, and an amber padlock with a black keyhole.
Item {
    id: logo

    property real size: 64

    objectName: "velkani-logo"
    implicitWidth: size
    implicitHeight: size

    Shape {
        width: 100
        height: 100
        scale: logo.size / 100
        transformOrigin: Item.TopLeft
        antialiasing: true

        ShapePath {
            strokeColor: "transparent"
            fillColor: "#96BE37"
            PathSvg { path: "M50 0 A50 50 0 1 1 49.99 0 Z" }
        }
        ShapePath {
            strokeColor: "transparent"
            fillColor: "#000000"
            PathSvg { path: "M50 19 A31 31 0 1 1 49.99 19 Z M68 72 L80 84 L61 78 Z" }
        }
        // The shackle.
        ShapePath {
            strokeColor: "#E9A23B"
            strokeWidth: 5.5
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            PathSvg { path: "M41 49 L41 41 A9 9 0 0 1 59 41 L59 49" }
        }
        // The body, with the keyhole cut out by the even-odd fill.
        ShapePath {
            strokeColor: "transparent"
            fillColor: "#E9A23B"
            fillRule: ShapePath.OddEvenFill
            PathSvg {
                path: "M37 51 Q35 51 35 53 L35 67 Q35 69 37 69 L63 69 Q65 69 65 67 L65 53 Q65 51 63 51 Z"
                    + " M50 55 A3.2 3.2 0 1 1 49.99 55 Z"
            }
        }
        ShapePath {
            strokeColor: "transparent"
            fillColor: "#000000"
            PathSvg { path: "M48.6 59.5 L51.4 59.5 L52.2 65.5 L47.8 65.5 Z" }
        }
    }
}
