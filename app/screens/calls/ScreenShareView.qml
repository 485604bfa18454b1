import QtQuick
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Media
import Velkani.Screens

// A screen another participant shares, fitted whole on black: zoomable and
// pannable when asked, a wide screen turned a quarter clockwise when
// turning is on, and the "Screen" badge at the top-left, which takes no taps.
Rectangle {
    id: view

    property bool zoomable: false
    property bool turnWide: false
    property bool badge: false
    // The picture as the renderer reports it.
    property int frameWidth: source.frameWidth
    property int frameHeight: source.frameHeight
    property int frameRotation: source.rotation

    readonly property size contentSize: ScreenShareRules.sizeOf(frameWidth, frameHeight, frameRotation)
    readonly property bool turned: ScreenShareRules.turns(frameWidth, frameHeight, frameRotation, turnWide)

    objectName: "call.share-view"
    color: "black"

    CallVideo { id: source; remote: true; videoSink: picture.videoSink }

    Item {
        id: turner
        objectName: "call.share-turner"
        anchors.centerIn: parent
        width: view.turned ? view.height : view.width
        height: view.turned ? view.width : view.height
        rotation: view.turned ? 90 : 0

        GalleryZoom {
            id: zoom
            anchors.fill: parent
            enabled: view.zoomable
            maxScale: 6
            doubleTapScale: 2.5
            contentSize: view.contentSize

            CallPicture {
                id: picture
                objectName: "call.share-picture"
                anchors.fill: parent
                visible: view.contentSize.width > 0
                fillMode: CallPicture.Fit
            }
        }
    }

    Rectangle {
        objectName: "call.share-badge"
        visible: view.badge
        x: 8
        y: 8
        width: badgeRow.implicitWidth + 16
        height: badgeRow.implicitHeight + 6
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.55)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.25)

        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 4
            CallIcon { name: "screen_share"; size: 12; color: "white"; anchors.verticalCenter: parent.verticalCenter }
            L.Text { english: "Screen"; font.pixelSize: 11; font.bold: true; color: "white" }
        }
    }
}
