import QtQuick
import Velkani.Kit
import Velkani.Screens

// The trim bar under a reviewed video: ten frames of it as a film strip,
// shades outside the kept range, white lines along it and two handles in
// the brand gradient. Dragging a handle moves that end (never closer than
// the bar's minimum gap) and seeks the player there.
Item {
    id: bar

    property alias path: trim.path
    property alias lengthMs: trim.lengthMs
    readonly property TrimBarModel trimModel: trim
    readonly property real track: Math.max(1, width - 18)

    signal rangeChanged(int startMs, int endMs)
    signal seekWanted(int ms)

    height: 56

    TrimBarModel {
        id: trim
        trackWidth: bar.track
        onRangeChanged: (startMs, endMs) => bar.rangeChanged(startMs, endMs)
        onSeekWanted: ms => bar.seekWanted(ms)
    }

    Rectangle {
        id: strip
        objectName: "camera-trim-strip"
        x: 9
        y: 4
        width: bar.width - 18
        height: bar.height - 8
        radius: 6
        clip: true
        color: "#33FFFFFF"
        Row {
            anchors.fill: parent
            Repeater {
                objectName: "camera-trim-frames"
                model: trim.frames
                Image {
                    required property string modelData
                    width: strip.width / Math.max(1, trim.frames.length)
                    height: strip.height
                    source: "file://" + modelData
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
            }
        }
    }
    Rectangle {
        x: 9
        y: 4
        width: trim.start * bar.track
        height: bar.height - 8
        color: "#8C000000"
    }
    Rectangle {
        x: 9 + trim.end * bar.track
        y: 4
        width: Math.max(0, bar.width - 9 - x)
        height: bar.height - 8
        color: "#8C000000"
    }
    Repeater {
        model: 2
        Rectangle {
            required property int index
            x: trim.start * bar.track + 18
            y: index === 0 ? 0 : bar.height - 3
            width: Math.max(0, trim.end * bar.track - trim.start * bar.track - 18)
            height: 3
            color: "white"
        }
    }
    Repeater {
        model: [ "start", "end" ]
        Item {
            id: handle
            required property string modelData
            readonly property bool isStart: modelData === "start"
            objectName: "camera-trim-" + modelData
            x: (isStart ? trim.start : trim.end) * bar.track
            width: 18
            height: bar.height
            clip: true
            Rectangle {
                // Rounded on the outer side only.
                x: handle.isStart ? 0 : -8
                width: parent.width + 8
                height: parent.height
                radius: 8
                gradient: LivingGradient {}
            }
            CameraIcon {
                anchors.centerIn: parent
                name: "drag"
                size: 18
                color: "white"
            }
            DragHandler {
                id: drag
                target: null
                xAxis.enabled: true
                yAxis.enabled: false
                property real lastX: 0
                onActiveChanged: lastX = centroid.scenePosition.x
                onCentroidChanged: {
                    if (!active)
                        return
                    const dx = centroid.scenePosition.x - lastX
                    lastX = centroid.scenePosition.x
                    if (handle.isStart)
                        trim.dragStart(dx)
                    else
                        trim.dragEnd(dx)
                }
            }
        }
    }
}
