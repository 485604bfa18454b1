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
    // Sending later, and the list the scheduled strip opens.
    readonly property ScheduleFlow schedule: scheduleFlow
    // Pasted files, and files dropped on the conversation.
    readonly property PasteDropFlow pasteDrop: pasteDropFlow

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
    PasteDropFlow { id: pasteDropFlow; objectName: "paste-drop-flow"; attach: attachFlow }
    // The attach sheet's "Velkani · Data" choice.
    DataAttachFlow { objectName: "data-attach-flow"; attach: attachFlow }
    VoiceRecording {
        id: voice
        objectName: "voice-recording"
        composer: composer
    }
    // Contact cards, locations and polls.
    ContactCardFlow { id: contactCardFlow; composer: composer }
    LocationShareFlow { id: locationShareFlow; composer: composer }
    PollCreationFlow { id: pollCreationFlow; composer: composer }
    // GIFs, and the reactions tray with its stickers and packs.
    GifAttachFlow { id: gifFlow; objectName: "gif-flow"; attach: attachFlow }
    ReactionsTrayFlow { id: trayFlow; objectName: "reactions-tray-flow"; attach: attachFlow }
    // Sending later, and the list of what waits.
    ScheduleFlow { id: scheduleFlow; objectName: "schedule-flow"; composer: composer }
    Connections {
        target: composer
        function onAttachRequested(key) {
            if (key === "contact")
                contactCardFlow.start()
            else if (key === "location")
                locationShareFlow.start()
            else if (key === "poll")
                pollCreationFlow.start()
            else if (key === "gif")
                gifFlow.start()
            else if (key === "sticker")
                trayFlow.start()
            else
                attachFlow.attach(key)
        }
        function onScheduleRequested() { scheduleFlow.showScheduleSheet() }
        function onPasteMediaRequested() { pasteDropFlow.pasteMedia() }
        function onRecordRequested() { voice.start() }
        function onEphemeralMenuRequested() {
            HomeRoutes.pushPage(root, "EphemeralMenu", { contactId: root.controller.contactId, composer: composer })
        }
    }
}
