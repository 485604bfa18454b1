import QtQuick
import QtQuick.Layouts
import Velkani.Kit
import Velkani.Screens

// The composer at the foot of the conversation: a full-width panel under a
// top border line, with the input row and, except in Focus collections,
// the attach row 6 px below.
Rectangle {
    id: root

    property ConversationController controller
    readonly property ComposerController composer: composer

    objectName: "composer"
    color: KitTokens.tokens.surface
    implicitHeight: column.implicitHeight + 16

    ComposerController {
        id: composer
        objectName: "composer-controller"
        controller: root.controller
        view: root
    }

    Rectangle {
        anchors.top: parent.top
        width: parent.width
        height: 1
        color: KitTokens.tokens.divider
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        anchors.rightMargin: 10
        spacing: 6

        ComposerInputRow {
            id: input
            composer: composer
            visible: !voice.recording
            Layout.fillWidth: true
        }
        RecordingBar {
            recording: voice
            visible: voice.recording
            Layout.fillWidth: true
        }
        ComposerAttachRow {
            composer: composer
            visible: !composer.focusCollection
            Layout.fillWidth: true
        }
    }

    Connections {
        target: root.controller
        function onComposerFocusRequested() { input.focusField() }
    }

    // The attach row's photos, documents and camera, and the voice note.
    AttachFlow {
        id: attachFlow
        objectName: "attach-flow"
        composer: composer
    }
    VoiceRecording {
        id: voice
        objectName: "voice-recording"
        composer: composer
    }
    Connections {
        target: composer
        function onAttachRequested(key) { attachFlow.attach(key) }
        function onRecordRequested() { voice.start() }
        function onEphemeralMenuRequested() {
            HomeRoutes.pushPage(root, "EphemeralMenu", { contactId: root.controller.contactId, composer: composer })
        }
    }
}
