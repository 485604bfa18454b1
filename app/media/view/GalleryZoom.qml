import QtQuick
import Velkani.Media

// The zoom of the full-screen viewers: pinch (scale 1 to maxScale), wheel and
// double tap on the child, panning only while zoomed. The content never
// drifts: it stays centred where it is smaller than the view and edge to edge
// where it is larger. `contentSize` is the child's natural size; left empty,
// the whole view is content.
Item {
    id: root

    default property alias content: surface.data
    property real maxScale: 6
    property real doubleTapScale: 2.5
    property size contentSize
    readonly property bool zoomed: zoom.zoomed
    readonly property alias zoomState: zoom

    signal zoomChanged(bool zoomed)

    clip: true

    GalleryZoomState {
        id: zoom
        viewSize: Qt.size(root.width, root.height)
        contentSize: root.contentSize
        maxScale: root.maxScale
        doubleTapScale: root.doubleTapScale
        onZoomChanged: (zoomed) => root.zoomChanged(zoomed)
    }

    Item {
        id: surface
        objectName: "gallery-zoom-surface"
        width: root.width
        height: root.height
        transform: Matrix4x4 { matrix: zoom.transform }
    }

    PinchHandler {
        id: pinch
        target: null
        property real lastScale: 1
        onActiveChanged: lastScale = 1
        onActiveScaleChanged: {
            zoom.pinchBy(activeScale / lastScale, centroid.position)
            lastScale = activeScale
        }
    }
    DragHandler {
        target: null
        enabled: zoom.zoomed
        property vector2d lastTranslation: Qt.vector2d(0, 0)
        onActiveChanged: lastTranslation = Qt.vector2d(0, 0)
        onTranslationChanged: {
            zoom.panBy(Qt.point(translation.x - lastTranslation.x, translation.y - lastTranslation.y))
            lastTranslation = translation
        }
    }
    WheelHandler {
        target: null
        onWheel: (event) => zoom.wheelAt(event.angleDelta.y, Qt.point(event.x, event.y))
    }
    TapHandler {
        onDoubleTapped: (eventPoint) => {
            zoom.doubleTapDown(eventPoint.pressPosition)
            zoom.doubleTap()
        }
    }
}
