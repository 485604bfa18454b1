import QtQuick
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// One person's square on the group call stage: the shared screen fitted on
// black, the live camera covering the tile, or the avatar; the name row with
// the connection dot, mute and camera-off marks; "Full screen" on a member
// who shares. A double tap toggles a member's pin. The own tile draws no
// camera-switch hint: the switch does nothing on this desktop.
Rectangle {
    id: tile

    // {key, label, avatarPath, connected, videoOn, sharing, muted, cameraOff,
    //  fullScreen, fillsStage, compact, self}.
    property var model: ({})
    property bool nameRow: true

    signal doubleTapped(string key)
    signal fullScreenTapped(string key, string action)

    readonly property bool compact: !!model.compact
    readonly property bool showsVideo: source.hasRenderer && !!model.videoOn

    objectName: "gcall.tile." + (model.key || "")
    color: KitTokens.tokens.surface2
    radius: model.fillsStage ? 0 : 16
    clip: true

    GroupTileVideo { id: source; member: tile.model.key || ""; videoSink: picture.videoSink }

    CallPicture {
        id: picture
        objectName: "gcall.tile-picture"
        anchors.fill: parent
        visible: tile.showsVideo
        fillMode: tile.model.sharing ? CallPicture.Fit : CallPicture.Crop
        transform: Scale { origin.x: picture.width / 2; xScale: tile.model.self ? -1 : 1 }
    }
    Rectangle {
        anchors.fill: parent
        visible: tile.showsVideo && !!tile.model.sharing
        color: "black"
        z: -1
    }
    Rectangle {
        objectName: "gcall.tile-screen-badge"
        visible: tile.showsVideo && !!tile.model.sharing && tile.nameRow
        x: 8
        y: 8
        width: badgeText.implicitWidth + 16
        height: badgeText.implicitHeight + 6
        radius: height / 2
        color: Qt.rgba(0, 0, 0, 0.55)
        L.Text { id: badgeText; anchors.centerIn: parent; english: "Screen"; font.pixelSize: 11; color: "white" }
    }

    InitialsAvatar {
        objectName: "gcall.tile-avatar"
        visible: !tile.showsVideo
        anchors.centerIn: parent
        size: tile.compact ? 36 : 64
        name: tile.model.label || ""
        avatarPath: tile.model.avatarPath || ""
        accountId: tile.model.key || ""
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        visible: tile.nameRow
        height: nameLine.height + 16
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.45) }
        }
    }
    Row {
        id: nameLine
        visible: tile.nameRow
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 8 }
        spacing: 5

        Rectangle {
            objectName: "gcall.tile-dot"
            width: 8
            height: 8
            radius: 4
            anchors.verticalCenter: parent.verticalCenter
            color: tile.model.connected ? KitTokens.tokens.brand : KitTokens.tokens.warn
        }
        L.Text {
            objectName: "gcall.tile-label"
            english: tile.model.label || ""
            untranslated: true
            width: Math.min(implicitWidth, nameLine.width - 8 - 5 - (muteMark.visible ? 19 : 0) - (camMark.visible ? 19 : 0))
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pointSize: (tile.compact ? 11 : 12.5) * 0.75
            font.bold: true
            color: "white"
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.6)
        }
        CallIcon { id: muteMark; visible: !!tile.model.muted; name: "mic_off"; size: 14; color: "white"; anchors.verticalCenter: parent.verticalCenter }
        CallIcon { id: camMark; visible: !!tile.model.cameraOff; name: "videocam_off"; size: 14; color: "white"; anchors.verticalCenter: parent.verticalCenter }
    }

    TapHandler {
        onDoubleTapped: {
            if (!tile.model.self)
                tile.doubleTapped(tile.model.key)
        }
    }

    GroupStageButton {
        objectName: "gcall.tile-full-screen"
        visible: (tile.model.fullScreen || "") !== "" && !tile.model.fillsStage
        anchors { top: parent.top; right: parent.right; margins: 8 }
        icon: "open_in_full"
        tooltip: "Full screen"
        onTapped: tile.fullScreenTapped(tile.model.key, tile.model.fullScreen)
    }
}
