import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The Records view: the recordings the search keeps and the notes of no
// recording, newest first, with the running transcription on top; the
// empty state when there is nothing. Its sheets (the note editor, the
// video player) go on its own stack.
Item {
    id: list

    property alias search: recordsController.search
    readonly property alias records: recordsController

    CallRecordsController {
        id: recordsController
        page: list
        onVideoReady: (key, title, path, shareable) => sheets.push(videoPlayer, {
            title: title, path: path, recordingKey: key,
            share: shareable ? (() => recordsController.share(key)) : null })
        onEditNote: note => sheets.push(noteEditor, note)
    }

    Column {
        objectName: "calls.records-empty"
        visible: recordsController.empty
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 12
        IconOrb { anchors.horizontalCenter: parent.horizontalCenter; icon: "videocam"; diameter: 64 }
        L.Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            english: "Call recordings live here.\nA call is recorded only when the other side allows it, every time."
            color: Theme.tokens.muted
            font.pixelSize: 14
        }
    }

    ListView {
        id: view
        objectName: "calls.records-view"
        visible: !recordsController.empty
        anchors.fill: parent
        anchors.margins: 12
        clip: true
        spacing: 8
        header: recordsController.transcribing ? transcribingRow : null
        model: recordsController.items
        delegate: Loader {
            required property var modelData
            width: view.width
            sourceComponent: modelData.kind === "rec" ? recordingRow : noteRow
            onLoaded: item.item = modelData
        }
    }

    Component {
        id: transcribingRow
        TranscribingRow { width: view.width }
    }
    Component {
        id: recordingRow
        CallRecordingRow { records: recordsController }
    }
    Component {
        id: noteRow
        CallNoteRow {
            property var item: ({})
            noteKey: item.key || ""
            title: item.title || ""
            body: item.body || ""
            ts: item.ts || 0
            onOpened: recordsController.openNote(noteKey)
        }
    }

    StackView {
        id: sheets
        anchors.fill: parent
        visible: depth > 0
        z: 10
    }
    Component {
        id: noteEditor
        CallNoteEditor {}
    }
    Component {
        id: videoPlayer
        CallVideoPlayerScreen {
            property string recordingKey
            Component.onDestruction: recordsController.releaseCopy(path)
        }
    }
}
