import QtQuick
import QtQuick.Shapes
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Screens

// An area that takes files dragged in from the desktop: its children fill
// it, and while a drag hovers over it a veil with the label lies above them
// (it takes no pointer events). `dropped(paths, folders)` hands over a drop.
DropZoneAreaState {
    id: area

    default property alias content: holder.data

    Item {
        id: holder
        anchors.fill: parent
    }

    Rectangle {
        objectName: "drop-veil"
        visible: area.hovered
        anchors { fill: parent; margins: 7.5 }
        radius: 16
        color: Qt.rgba(Theme.tokens.page.r, Theme.tokens.page.g, Theme.tokens.page.b, 0.82)
        border.color: Theme.tokens.border
        border.width: 1

        Column {
            anchors.centerIn: parent
            spacing: 12

            Shape {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48
                height: 48
                ShapePath {
                    scale: Qt.size(2, 2)
                    strokeColor: Theme.tokens.green
                    strokeWidth: 1
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    joinStyle: ShapePath.RoundJoin
                    PathSvg { path: "M12 4 L12 15 M7 10.5 L12 15.5 L17 10.5 M5 19.5 L19 19.5" }
                }
            }
            Text {
                objectName: "drop-veil-label"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, area.width - 48)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: area.label
                color: Theme.tokens.ink
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
        }
    }
}
