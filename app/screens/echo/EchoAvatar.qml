import QtQuick
import Qt5Compat.GraphicalEffects
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens

// The round picture of an Echo: a private Echo's group picture or icon, a
// public Echo's picture (the last one stays while a new one loads; a failed
// load shows the globe) or its globe, else the waves icon.
Item {
    id: avatar

    property string conversationId
    property string echoId
    property real size: 40

    EchoAvatarFacts {
        id: facts
        conversationId: avatar.conversationId
        echoId: avatar.echoId
    }

    // The picture on screen, taken over from `incoming` once it loaded.
    property string shownUrl

    implicitWidth: size
    implicitHeight: size

    InitialsAvatar {
        visible: facts.kind === "group"
        size: avatar.size
        group: true
        name: facts.initial
        avatarPath: facts.avatarPath
    }

    Image {
        id: incoming
        visible: false
        source: facts.kind === "picture" ? facts.pictureUrl : ""
        sourceSize: Qt.size(avatar.size * 2, avatar.size * 2)
        onStatusChanged: if (status === Image.Ready) avatar.shownUrl = String(source)
    }

    Image {
        id: picture
        objectName: "echo-avatar-picture"
        readonly property bool showing: facts.kind === "picture" && incoming.status !== Image.Error && avatar.shownUrl !== ""
        visible: false
        width: avatar.size
        height: avatar.size
        source: facts.kind === "picture" ? avatar.shownUrl : ""
        fillMode: Image.PreserveAspectCrop
        sourceSize: Qt.size(avatar.size * 2, avatar.size * 2)
    }
    Rectangle {
        id: disc
        visible: false
        width: avatar.size
        height: avatar.size
        radius: width / 2
    }
    OpacityMask {
        visible: picture.showing
        anchors.fill: picture
        source: picture
        maskSource: disc
    }

    Text {
        objectName: "echo-avatar-icon"
        visible: facts.kind === "icon" || (facts.kind === "picture" && !picture.showing)
        anchors.centerIn: parent
        text: facts.icon
        font.family: TopicTable.iconFamily
        font.pixelSize: Math.max(1, Math.round(avatar.size * 0.6))
        color: facts.muted ? Theme.tokens.muted : Theme.tokens.brand
    }
}
