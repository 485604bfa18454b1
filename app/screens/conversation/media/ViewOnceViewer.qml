import QtQuick
import QtQuick.Controls.Basic
import Velkani.Screens

// Over the window: a black barrier fading in over 200 ms and a page of its
// own, the revealed photo or the full-screen video player. The viewer goes
// once its page has closed; the reveal then burns the item.
Rectangle {
    id: viewer

    property string mode
    property string contactId
    property string messageId
    property var bytes
    property real expiresAt: 0
    property real revealSec: 0
    property bool opened: false

    // The page has closed: the viewer is done and goes.
    signal closed()

    objectName: "view-once-viewer"
    anchors.fill: parent
    z: 1000
    color: "black"
    opacity: 0
    Component.onCompleted: opacity = 1
    Behavior on opacity {
        NumberAnimation { duration: 200 }
    }

    // Eats the clicks meant for what lies below.
    MouseArea {
        anchors.fill: parent
    }

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: Item {}
        Component.onCompleted: {
            if (viewer.mode === "photo")
                stack.push(photoPage, {}, StackView.Immediate)
            else
                stack.push(videoPage, {}, StackView.Immediate)
            viewer.opened = true
        }
        onDepthChanged: if (viewer.opened && depth <= 1) viewer.closed()
    }

    Component {
        id: photoPage
        FullScreenMedia {
            contactId: viewer.contactId
            messageId: viewer.messageId
            bytes: viewer.bytes
            expiresAt: viewer.expiresAt
            revealSec: viewer.revealSec
        }
    }
    Component {
        id: videoPage
        VideoPlayerScreen {
            contactId: viewer.contactId
            messageId: viewer.messageId
        }
    }
}
