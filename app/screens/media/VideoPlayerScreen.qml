import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Screens

// The full-screen player of one chat video: the header over the player,
// which plays with its controls. It closes at the message's expiry and, for
// a view-once video, once the reveal time is over and it played once.
Rectangle {
    id: screen

    property string contactId
    property string messageId

    function close() {
        if (screen.StackView.view)
            screen.StackView.view.pop()
    }

    objectName: "video-player-screen"
    color: "black"

    VideoScreenRule {
        id: rule
        contactId: screen.contactId
        messageId: screen.messageId
        onCloseRequested: screen.close()
    }
    Component.onCompleted: rule.start()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        MediaViewerHeader {
            Layout.fillWidth: true
            contactId: screen.contactId
            messageId: screen.messageId
            onClose: () => screen.close()
        }
        InlineVideo {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contactId: screen.contactId
            messageId: screen.messageId
            active: true
            controls: true
            onPlayedOnce: if (rule.watchesEnd) rule.playedOnce()
        }
    }
}
