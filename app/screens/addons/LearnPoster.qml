import QtQuick
import Qt5Compat.GraphicalEffects

// A video's poster in a row: 34 by 60 px, cropped to fill, rounded corners.
Item {
    id: poster

    property string source

    width: 34
    height: 60

    Image {
        id: picture
        anchors.fill: parent
        source: poster.source
        fillMode: Image.PreserveAspectCrop
        visible: false
    }
    Rectangle {
        id: corners
        anchors.fill: parent
        radius: 6
        visible: false
    }
    OpacityMask {
        anchors.fill: parent
        source: picture
        maskSource: corners
    }
}
