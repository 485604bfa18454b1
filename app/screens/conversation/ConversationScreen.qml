import QtQuick
import QtQuick.Layouts
import Velkani.Screens

// Placeholder layout until its engineer builds it.
Item {
    id: root
    property string contactId
    property string jumpTo
    property string replyTo
    ConversationController { id: controller; contactId: root.contactId; jumpTo: root.jumpTo; replyTo: root.replyTo }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        ConversationHeader { controller: controller; Layout.fillWidth: true }
        ConversationBanners { controller: controller; Layout.fillWidth: true }
        MessageArea { controller: controller; Layout.fillWidth: true; Layout.fillHeight: true }
        BlockedBar { controller: controller; Layout.fillWidth: true; visible: controller.peerBlocked }
        ReplyPreview { controller: controller; Layout.fillWidth: true; visible: !controller.peerBlocked }
        Composer { controller: controller; Layout.fillWidth: true; visible: !controller.peerBlocked }
    }
}
