import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit
import Velkani.Media

// The pictures of a post over black, one page each, from `startIndex`;
// each zooms from 1x to 5x.
DesktopRoute {
    id: route

    property var pictures: []
    property int startIndex: 0

    Rectangle {
        objectName: "echo-viewer"
        anchors.fill: parent
        color: "black"

        ListView {
            id: pager
            objectName: "echo-viewer-pager"
            anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            boundsBehavior: Flickable.StopAtBounds
            interactive: !(currentItem && currentItem.zoomed)
            model: route.pictures
            currentIndex: route.startIndex
            Component.onCompleted: positionViewAtIndex(route.startIndex, ListView.Beginning)
            delegate: GalleryZoom {
                id: zoom
                required property string modelData
                required property int index
                objectName: "echo-viewer-page-" + index
                width: pager.width
                height: pager.height
                maxScale: 5
                contentSize: picture.status === Image.Ready ? Qt.size(picture.paintedWidth, picture.paintedHeight) : Qt.size(0, 0)
                Image {
                    id: picture
                    anchors.fill: parent
                    source: zoom.modelData
                    fillMode: Image.PreserveAspectFit
                    asynchronous: true
                }
                EchoMaterialIcon {
                    anchors.centerIn: parent
                    visible: picture.status === Image.Error
                    name: "broken_image"
                    size: 40
                    color: Qt.rgba(1, 1, 1, 0.54)
                }
            }
        }

        Item {
            id: bar
            width: parent.width
            height: 52
            ToolButton {
                objectName: "echo-viewer-back"
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                contentItem: KitIcon { name: "arrow_back"; size: 24; color: "white" }
                background: null
                onClicked: route.finish(undefined)
            }
        }
    }
}
