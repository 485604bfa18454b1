import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens

// A post's clip and pictures as a swipeable strip: the clip is page 0, a
// counter and dots show with more than one page, a tap opens the viewer or
// the clip screen. Takes no room without pages.
Column {
    id: carousel

    property var pictures: []
    property string clipUrl
    property string posterUrl
    property real stripHeight: 260
    readonly property alias model: pages

    spacing: 6
    visible: pages.count > 0
    height: visible ? implicitHeight : 0

    EchoCarouselPages {
        id: pages
        pictures: carousel.pictures
        clipUrl: carousel.clipUrl
        posterUrl: carousel.posterUrl
        index: strip.currentIndex
    }

    Rectangle {
        width: carousel.width
        height: carousel.stripHeight
        radius: 14
        clip: true
        color: Theme.tokens.surface2

        ListView {
            id: strip
            objectName: "echo-carousel-strip"
            anchors.fill: parent
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            boundsBehavior: Flickable.StopAtBounds
            model: pages.pages
            delegate: Item {
                id: page
                required property var modelData
                required property int index
                objectName: "echo-carousel-page-" + index
                width: strip.width
                height: strip.height
                Image {
                    id: picture
                    anchors.fill: parent
                    source: page.modelData.url
                    fillMode: Image.PreserveAspectCrop
                    asynchronous: true
                }
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    visible: picture.status === Image.Loading
                    running: visible
                }
                EchoMaterialIcon {
                    anchors.centerIn: parent
                    visible: picture.status === Image.Error
                    name: "broken_image"
                    size: 30
                    color: Theme.tokens.muted
                }
                Rectangle {
                    objectName: "echo-carousel-play"
                    visible: page.modelData.kind === "clip"
                    anchors.centerIn: parent
                    width: 58
                    height: 58
                    radius: 29
                    color: Qt.rgba(0, 0, 0, 0.55)
                    EchoMaterialIcon { anchors.centerIn: parent; name: "play_arrow"; size: 40; color: "white" }
                }
                MouseArea { anchors.fill: parent; onClicked: pages.open(carousel, page.index) }
            }
        }

        Rectangle {
            objectName: "echo-carousel-counter"
            visible: pages.paged
            anchors { top: parent.top; right: parent.right; margins: 8 }
            width: counterText.implicitWidth + 14
            height: 20
            radius: 10
            color: Qt.rgba(0, 0, 0, 0.55)
            Text {
                id: counterText
                anchors.centerIn: parent
                text: pages.counter
                color: "white"
                font.pixelSize: 11
                font.bold: true
            }
        }
    }

    Row {
        objectName: "echo-carousel-dots"
        visible: pages.paged
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 4
        Repeater {
            model: pages.count
            Rectangle {
                required property int index
                width: index === pages.index ? 14 : 6
                height: 6
                radius: 3
                color: index === pages.index ? Theme.tokens.brand
                    : Qt.rgba(Theme.tokens.muted.r, Theme.tokens.muted.g, Theme.tokens.muted.b, 0.4)
            }
        }
    }
}
