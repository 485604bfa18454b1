import QtQuick
import Velkani.Kit
import Velkani.Screens

// The small avatar of a bubble's header rows: the label's initial on the
// living gradient inside the scalloped outline, covered by the account's
// picture (or the user's own) when its file is on the device.
Item {
    id: avatar

    property string accountId
    property string label
    property bool isMe: false
    property real size: 16

    width: size
    height: size

    HandleAvatarFacts {
        id: facts
        accountId: avatar.accountId
        label: avatar.label
        isMe: avatar.isMe
    }

    ScallopShape {
        anchors.fill: parent
        visible: !photo.showing
        fillColor: KitTokens.tokens.brand

        Text {
            objectName: "handle-avatar-initial"
            anchors.centerIn: parent
            text: facts.initial
            color: KitTokens.tokens.onBrand
            font.bold: true
            font.pixelSize: Math.max(1, avatar.size * 0.55)
        }
    }

    AvatarPhoto {
        id: photo
        objectName: "handle-avatar-photo"
        anchors.fill: parent
        path: facts.photoPath
    }
}
