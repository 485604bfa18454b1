import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// The page of an item whose file is not on this device: what it is, its
// size and, when its chat is known, the tap that downloads it; a spinner
// while it comes. A tap anywhere else runs `tapHandler`.
Item {
    id: root

    property bool video: false
    property bool gone: false
    property string sizeText
    property bool chatKnown: false
    property bool busy: false
    property var tapHandler: null
    signal fetch()

    objectName: "pager-pending"

    MouseArea {
        anchors.fill: parent
        onClicked: { if (typeof root.tapHandler === "function") root.tapHandler() }
    }

    KitSpinner {
        objectName: "pager-pending-spinner"
        anchors.centerIn: parent
        visible: root.busy
        size: 36
    }

    Column {
        anchors.centerIn: parent
        visible: !root.busy
        spacing: 6

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            MediaIcon {
                anchors.centerIn: parent
                visible: root.gone
                name: "cloud_off"
                size: 48
            }
            // The kit's forward arrow turned down stands for the download glyph.
            KitIcon {
                anchors.centerIn: parent
                visible: !root.gone
                name: "arrow_forward"
                rotation: 90
                size: 48
                color: "white"
            }
        }
        Text {
            objectName: "pager-pending-title"
            anchors.horizontalCenter: parent.horizontalCenter
            text: L.Lang.translate(root.gone ? "Unavailable"
                : root.video ? "Video not downloaded" : "Photo not downloaded", L.Lang.revision)
            color: "white"
            font.pixelSize: 16
            font.bold: true
        }
        Text {
            objectName: "pager-pending-size"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.sizeText !== ""
            text: root.sizeText
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 13
        }
        Text {
            objectName: "pager-pending-action"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: root.chatKnown
            text: L.Lang.translate(root.gone ? "Tap to retry" : "Tap to download", L.Lang.revision)
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 13
        }
    }

    // The column reacts to taps only when the chat is known.
    MouseArea {
        objectName: "pager-pending-fetch"
        anchors.centerIn: parent
        visible: !root.busy && root.chatKnown
        width: 220
        height: 120
        onClicked: root.fetch()
    }
}
