import QtQuick
import QtQuick.Shapes
import Velkani.L10n as L

// The delivery status of an own message: sending, sent, delivered or read
// as the status images, cross-fading when the status moves on; or, for a
// message the relay no longer holds, the struck-through clock.
Item {
    id: icon

    // "sending", "sent", "delivered" or "read".
    property string status: "sending"
    property real size: 13
    property bool expired: false

    readonly property var spoken: ({
        "sending": "Sending", "sent": "Sent", "delivered": "Delivered", "read": "Seen"
    })
    // The status drawn now and the one fading out after a change.
    property string shown: status
    property string leaving: ""

    function imageOf(name) {
        if (name === "")
            return ""
        return "qrc:/velkani/assets/status/" + (Screen.devicePixelRatio > 1 ? "3.0x/" : "") + name + ".png"
    }

    implicitWidth: size
    implicitHeight: size

    onStatusChanged: {
        leaving = shown
        shown = status
        crossFade.restart()
    }

    Image {
        id: previous
        objectName: "status-leaving"
        visible: !icon.expired && icon.leaving !== ""
        anchors.fill: parent
        source: icon.imageOf(icon.leaving)
        smooth: true
    }

    Image {
        id: current
        objectName: "status-" + icon.shown
        visible: !icon.expired
        anchors.fill: parent
        source: icon.imageOf(icon.shown)
        smooth: true
        Accessible.role: Accessible.Graphic
        Accessible.name: L.Lang.translate(icon.spoken[icon.shown] || "", L.Lang.revision)
    }

    ParallelAnimation {
        id: crossFade
        NumberAnimation { target: current; property: "opacity"; from: 0; to: 1; duration: 260 }
        NumberAnimation { target: current; property: "scale"; from: 0.6; to: 1; duration: 260 }
        NumberAnimation { target: previous; property: "opacity"; from: 1; to: 0; duration: 260 }
        onFinished: icon.leaving = ""
    }

    // The relay's retention window closed before the message arrived: few
    // messages show it, so only they make its shape.
    Loader {
        active: icon.expired
        sourceComponent: Shape {
            objectName: "expired"
            width: 24
            height: 24
            scale: icon.size / 24
            transformOrigin: Item.TopLeft
            antialiasing: true
            Accessible.role: Accessible.Graphic
            Accessible.name: L.Lang.translate("Not delivered — the retention window closed", L.Lang.revision)

            ShapePath {
                strokeColor: "#ff7a8a"
                strokeWidth: 2
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                joinStyle: ShapePath.RoundJoin
                PathSvg {
                    path: "M12 3.6 A8.4 8.4 0 1 1 11.99 3.6 Z M12 7.4 L12 12 L15 14.2 M5.2 18.8 L18.8 5.2"
                }
            }
        }
    }
}
