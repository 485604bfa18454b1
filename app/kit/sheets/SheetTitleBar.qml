import QtQuick
import Velkani.Kit

// A 52 px heading row for sheets that draw their own heading: an empty
// 44 px box, the title row centred, and a close button.
Item {
    id: bar

    property Component titleRow
    property var closeHandler: null

    implicitWidth: 360
    implicitHeight: 52

    Loader {
        anchors.centerIn: parent
        width: Math.min(implicitWidth, parent.width - 88)
        sourceComponent: bar.titleRow
    }

    SheetCloseButton {
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        handler: bar.closeHandler
    }
}
