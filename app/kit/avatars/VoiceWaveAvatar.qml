import QtQuick
import Velkani.Kit

// The avatar of someone recording a voice note, centred in a 62 px box and
// ringed by two waves that follow the microphone level. The avatar is the
// child; `size` is its size and does not change the box.
Item {
    id: wave

    property real level: 0
    property real size: 34
    default property alias avatar: holder.data

    objectName: "voice-wave-avatar"
    implicitWidth: 62
    implicitHeight: 62
    width: 62
    height: 62

    VoiceWaveRings {
        id: rings
        objectName: "voice-wave-rings"
        anchors.fill: parent
        level: wave.level
        startColor: KitTokens.tokens.brand
        endColor: KitTokens.tokens.brand

        NumberAnimation on phase {
            from: 0
            to: 1
            duration: 1600
            loops: Animation.Infinite
            running: rings.visible
        }
    }

    Item {
        id: holder
        objectName: "voice-wave-holder"
        anchors.centerIn: parent
        // The avatar's own size: a box sized from its children would move
        // a child centred in it, which would size the box again.
        width: wave.size
        height: wave.size
    }
}
