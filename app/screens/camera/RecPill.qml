import QtQuick

// The recording pill: a red dot and the elapsed time, with what is left of
// the limit.
Rectangle {
    id: pill

    property string text

    height: 30
    width: pillRow.implicitWidth + 22
    radius: height / 2
    color: "#99000000"

    Row {
        id: pillRow
        anchors.centerIn: parent
        spacing: 8
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: 5
            color: "#E53935"
        }
        Text {
            objectName: "camera-rec-pill-text"
            text: pill.text
            color: "white"
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }
}
