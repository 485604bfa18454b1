import QtQuick
import Velkani.Screens

// A header row naming where a message comes from: the group member who
// sent it, or the chat a Focus item was filed from.
Row {
    id: row

    property string accountId
    property string label
    property bool isMe: false
    property color colour
    property real maxWidth

    spacing: 5

    HandleAvatar {
        anchors.verticalCenter: parent.verticalCenter
        size: 16
        accountId: row.accountId
        label: row.label
        isMe: row.isMe
    }

    Text {
        objectName: "body-source-label"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, Math.max(0, row.maxWidth - 21))
        text: row.label
        color: row.colour
        font.bold: true
        font.pixelSize: Math.round(12.5)
        elide: Text.ElideRight
        maximumLineCount: 1
    }
}
