import QtQuick

// A soft drop shadow behind a rounded card: Qt Quick 6.4 has no shadow
// effect that the software renderer draws, so the blur is approximated by
// stacked rounded rectangles that grow outwards and fade.
Item {
    id: shadow

    property color color: "#29334A1A"
    property real radius: 12
    property real offsetY: 6
    property real blur: 14
    readonly property int steps: 8

    Repeater {
        model: shadow.steps

        Rectangle {
            required property int index
            readonly property real spread: shadow.blur * (index + 1) / (2 * shadow.steps)

            x: -spread
            y: shadow.offsetY - spread
            width: shadow.width + 2 * spread
            height: shadow.height + 2 * spread
            radius: shadow.radius + spread
            // Together the layers reach the shadow colour's own alpha at the
            // card's edge and fade to nothing at the blur's reach.
            color: Qt.rgba(shadow.color.r, shadow.color.g, shadow.color.b, shadow.color.a / shadow.steps)
        }
    }
}
