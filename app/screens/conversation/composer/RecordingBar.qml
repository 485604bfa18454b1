import QtQuick
import QtQuick.Layouts
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The composer while a voice note records: the live level around the
// microphone, the running time, Cancel and the send button.
RowLayout {
    id: bar

    property VoiceRecording recording

    objectName: "recording-bar"
    spacing: 10

    VoiceWaveAvatar {
        objectName: "recording-level"
        level: bar.recording ? bar.recording.level : 0
        size: 34
        Layout.leftMargin: 8
        ComposerIcon {
            anchors.centerIn: parent
            name: "mic"
            size: 18
            color: KitTokens.tokens.ink
        }
    }
    L.Text {
        objectName: "recording-elapsed"
        english: bar.recording ? bar.recording.elapsedText : "0:00"
        untranslated: true
        color: KitTokens.tokens.ink
        font.pixelSize: 15
        Layout.fillWidth: true
    }
    KitTextButton {
        objectName: "recording-cancel"
        label: "Cancel"
        onClicked: bar.recording.cancel()
    }
    ComposerRoundButton {
        objectName: "recording-send"
        diameter: 44
        filled: true
        icon: "send"
        onTapped: bar.recording.stopAndSend()
    }
}
