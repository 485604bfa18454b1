import QtQuick
import Velkani.Theme
import Velkani.Kit

// The thin brand-coloured progress bar: a bar of `value` (clamped to 0..1)
// from the left, or, without a value (NaN), a segment 0.42 of the width
// that sweeps across once every 1,400 ms, eased in and out.
Item {
    id: bar

    property real value: NaN
    readonly property bool sweeping: isNaN(value)

    implicitWidth: parent ? parent.width : 200
    implicitHeight: 6

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        clip: true
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.16) : Qt.rgba(0, 0, 0, 0.12)

        Rectangle {
            objectName: "brand-progress-fill"
            visible: !bar.sweeping
            width: track.width * Math.max(0, Math.min(1, bar.value))
            height: track.height
            radius: track.radius
            gradient: LivingGradient {}
        }
        Rectangle {
            id: segment
            objectName: "brand-progress-sweep"
            // The controller's value, eased: the segment enters beyond the
            // left edge and leaves beyond the right one.
            property real phase: 0
            visible: bar.sweeping
            width: 0.42 * track.width
            height: track.height
            x: -0.42 * track.width + 1.42 * track.width * phase
            radius: track.radius
            gradient: LivingGradient {}

            NumberAnimation on phase {
                objectName: "brand-progress-sweep-animation"
                from: 0
                to: 1
                duration: 1400
                loops: Animation.Infinite
                running: segment.visible
                easing.type: Easing.Bezier
                easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1]
            }
        }
    }
}
