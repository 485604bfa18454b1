import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Kit

// A round icon button with its tooltip, as the Flash screens' bars use it.
Item {
    id: button

    property string icon
    // A text glyph instead of the icon, for marks the kit draws no icon for.
    property string glyph
    property string tip
    property color tint: "white"
    property real iconSize: 22

    signal clicked()

    implicitWidth: 40
    implicitHeight: 40

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: button.tint
        opacity: area.pressed ? 0.16 : 0
    }
    KitIcon {
        visible: button.glyph === ""
        anchors.centerIn: parent
        name: button.icon
        color: button.tint
        size: button.iconSize
    }
    Text {
        visible: button.glyph !== ""
        anchors.centerIn: parent
        text: button.glyph
        color: button.tint
        font.pixelSize: button.iconSize
    }
    ToolTip.visible: area.containsMouse && button.tip !== ""
    ToolTip.text: L.Lang.translate(button.tip, L.Lang.revision)

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
