import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// A circle's name as a small outlined pill: the circles mark and the name,
// both muted, the name on one line and cut past 96 px.
Rectangle {
    id: tag

    property string name
    property real size: 10.5

    implicitWidth: line.implicitWidth + 14
    implicitHeight: line.implicitHeight + 2
    radius: height / 2
    color: "transparent"
    border.width: 1
    border.color: Theme.tokens.border

    Row {
        id: line
        anchors.centerIn: parent
        spacing: 3

        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "circles"
            size: tag.size + 0.5
            color: Theme.tokens.muted
        }
        L.Text {
            objectName: "circle-tag-name"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, 96)
            english: tag.name
            untranslated: true
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: tag.size
            font.weight: Font.DemiBold
            color: Theme.tokens.muted
        }
    }
}
