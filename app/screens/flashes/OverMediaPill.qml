import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// The pill over a Flash: white on 45 % black, at least 32 px high.
Rectangle {
    id: pill

    property string icon
    property string label

    signal tapped()

    implicitWidth: content.implicitWidth + 24
    implicitHeight: Math.max(32, content.implicitHeight + 12)
    radius: height / 2
    color: Qt.rgba(0, 0, 0, 0.45)

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        KitIcon { name: pill.icon; color: "white"; size: 16; anchors.verticalCenter: parent.verticalCenter }
        L.Text {
            english: pill.label
            color: "white"
            font.pixelSize: 13
            font.bold: true
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea { anchors.fill: parent; onClicked: pill.tapped() }
}
