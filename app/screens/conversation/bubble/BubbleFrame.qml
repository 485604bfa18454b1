import QtQuick
import QtQuick.Shapes
import Velkani.Kit

// The bubble's shape: corners of 18 px but the bottom one on the sender's
// side, which is 5 px; the fill, the border drawn inside the edge at its
// exact (also fractional) width, and the optional soft shadow. Its children
// lie over the shape.
Item {
    id: frame

    property bool mine: false
    property color fill: "transparent"
    property color borderColor: "transparent"
    property real borderWidth: 0
    property bool shadowed: false
    property color shadowColor: "transparent"

    readonly property real radius: 18
    readonly property real tailRadius: 5

    // The outline of a rounded box whose stroke of `inset` * 2 lies inside
    // it: the box is shrunk by `inset` and so are its corner radii.
    function outline(w, h, inset) {
        const r = Math.min(frame.radius, w / 2, h / 2)
        const t = Math.min(frame.tailRadius, r)
        const tl = r - inset, tr = r - inset
        const br = (frame.mine ? t : r) - inset
        const bl = (frame.mine ? r : t) - inset
        const x0 = inset, y0 = inset, x1 = w - inset, y1 = h - inset
        return "M " + (x0 + tl) + " " + y0 + " L " + (x1 - tr) + " " + y0
            + " A " + tr + " " + tr + " 0 0 1 " + x1 + " " + (y0 + tr)
            + " L " + x1 + " " + (y1 - br) + " A " + br + " " + br + " 0 0 1 " + (x1 - br) + " " + y1
            + " L " + (x0 + bl) + " " + y1 + " A " + bl + " " + bl + " 0 0 1 " + x0 + " " + (y1 - bl)
            + " L " + x0 + " " + (y0 + tl) + " A " + tl + " " + tl + " 0 0 1 " + (x0 + tl) + " " + y0 + " Z"
    }

    // Most sides draw no shadow: only a shadowed bubble makes its layers.
    Loader {
        active: frame.shadowed
        anchors.fill: parent
        sourceComponent: CardShadow {
            objectName: "bubble-shadow"
            color: frame.shadowColor
            radius: frame.radius
            offsetY: 1
            blur: 8
        }
    }

    Shape {
        objectName: "bubble-shape"
        anchors.fill: parent
        antialiasing: true
        visible: frame.width > 0 && frame.height > 0

        ShapePath {
            fillColor: frame.fill
            strokeColor: frame.borderWidth > 0 ? frame.borderColor : "transparent"
            strokeWidth: frame.borderWidth > 0 ? frame.borderWidth : -1
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: frame.outline(frame.width, frame.height, Math.max(0, frame.borderWidth) / 2) }
        }
    }
}
