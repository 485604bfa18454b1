import QtQuick
import Velkani.Kit

// An icon of the Material Icons font by its ligature, for the names the
// kit's line icons do not draw.
Text {
    property string name
    property real size: 18

    text: name
    font.family: TopicTable.iconFamily
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
