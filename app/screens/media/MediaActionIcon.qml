import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L

// A button of the viewers' header: a 42 px disc of black at 40 % holding a
// 22 px icon, tapped within 28 px of its centre, with its tooltip.
Item {
    id: action

    property string icon
    property string tooltip
    signal tapped()

    implicitWidth: 42
    implicitHeight: 42

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(0, 0, 0, 0.4)
        MediaIcon {
            anchors.centerIn: parent
            name: action.icon
            size: 22
        }
    }
    MouseArea {
        id: area
        anchors.centerIn: parent
        width: 56
        height: 56
        hoverEnabled: true
        onClicked: action.tapped()
    }
    ToolTip.delay: 700
    ToolTip.visible: area.containsMouse && action.tooltip !== ""
    ToolTip.text: L.Lang.translate(action.tooltip, L.Lang.revision)
}
