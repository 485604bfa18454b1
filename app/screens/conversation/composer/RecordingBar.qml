import QtQuick
import QtQuick.Layouts
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The composer while a voice note records, left to right: the trash button
// that cancels it, the user's own avatar ringed by the live input level, a
// red dot, "Recording…" with the running time, and the send button.
RowLayout {
    id: bar

    property VoiceRecording recording

    objectName: "recording-bar"
    spacing: 0

    ComposerRoundButton {
        objectName: "recording-cancel"
        diameter: 44
        icon: "delete"
        english: "Cancel"
        onTapped: bar.recording.cancel()
    }
    VoiceWaveAvatar {
        objectName: "recording-level"
        level: bar.recording ? bar.recording.level : 0
        size: 34
        HandleAvatar {
            objectName: "recording-avatar"
            isMe: true
            size: 34
        }
    }
    Rectangle {
        objectName: "recording-dot"
        Layout.leftMargin: 6
        width: 8
        height: 8
        radius: 4
        color: KitTokens.tokens.danger
    }
    L.Text {
        objectName: "recording-elapsed"
        // The label is translated; the time after it is not.
        english: L.Lang.translate("Recording…", L.Lang.revision) + "  "
            + (bar.recording ? bar.recording.elapsedText : "0:00")
        untranslated: true
        color: KitTokens.tokens.ink
        font.pixelSize: 15
        font.weight: Font.DemiBold
        elide: Text.ElideRight
        maximumLineCount: 1
        Layout.leftMargin: 8
        Layout.rightMargin: 8
        Layout.fillWidth: true
    }
    ComposerRoundButton {
        objectName: "recording-send"
        diameter: 44
        filled: true
        icon: "send"
        english: "Send"
        onTapped: bar.recording.stopAndSend()
    }
}
