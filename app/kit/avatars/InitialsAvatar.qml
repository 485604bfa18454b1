import QtQuick
import Velkani.Theme
import Velkani.Kit

// The round, scalloped avatar of a person, group, Focus collection or the
// official account: the person's current mood moving on their face when
// there is one (never for a group or Focus collection), else the sealed
// photo when there is one, else a plate with the kind's icon. `name` and
// `colour` are accepted and not drawn.
Item {
    id: avatar

    property string name
    property real size: 40
    property bool online: false
    property color colour
    property string avatarPath
    property bool group: false
    property bool official: false
    property bool focusCollection: false
    property string accountId

    width: size
    height: size

    ScallopShape {
        objectName: "avatar-plate"
        anchors.fill: parent
        visible: !photo.showing && !mood.shown
        fillColor: Theme.dark ? KitTokens.tokens.surface2 : "white"

        VelkaniLogo {
            visible: avatar.official
            anchors.centerIn: parent
            size: avatar.size
        }

        KitIcon {
            objectName: "avatar-plate-icon"
            visible: !avatar.official
            anchors.centerIn: parent
            name: avatar.group ? "group" : avatar.focusCollection ? "focus" : "person"
            size: avatar.size * (avatar.group || avatar.focusCollection ? 0.52 : 0.56)
            color: KitTokens.tokens.green
        }
    }

    AvatarPhoto {
        id: photo
        objectName: "avatar-photo"
        visible: !mood.shown
        anchors.fill: parent
        path: avatar.avatarPath
    }

    ScallopShape {
        objectName: "avatar-mood"
        visible: mood.shown
        anchors.fill: parent
        fillColor: KitTokens.tokens.surface2

        MoodAvatar {
            id: mood
            anchors.fill: parent
            accountId: avatar.group || avatar.focusCollection ? "" : avatar.accountId
        }
    }

    ScallopShape {
        objectName: "avatar-outline"
        anchors.fill: parent
        outline: true
        strokeColor: Theme.dark ? "white" : "black"
    }

    Rectangle {
        objectName: "avatar-online-dot"
        visible: avatar.online
        width: 0.28 * avatar.size
        height: width
        radius: width / 2
        x: avatar.size + 1 - width
        y: avatar.size + 1 - height
        color: KitTokens.tokens.green
        border.width: 2
        border.color: KitTokens.tokens.page
    }
}
