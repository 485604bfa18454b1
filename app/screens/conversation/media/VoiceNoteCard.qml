import QtQuick
import QtQuick.Layouts
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens

// A voice note inside its bubble: play and pause, the played part, the
// length or the played time, the message time and, for my own notes, the
// delivery status.
Rectangle {
    id: card

    property string contactId
    property string messageId
    property bool mine: false
    property string timeText
    property Component status: null
    readonly property bool voice: note.voice

    readonly property var ink: mine ? Theme.outgoing : Theme.incoming
    readonly property color accent: cardInk
    readonly property color cardInk: ink.cardInk
    readonly property color muted: Qt.rgba(cardInk.r, cardInk.g, cardInk.b, 0.7)

    objectName: "voice-note-" + messageId
    implicitWidth: 214
    implicitHeight: column.implicitHeight + 16
    radius: 12
    color: ink.card

    VoiceNotePlayer {
        id: note
        contactId: card.contactId
        messageId: card.messageId
    }

    ColumnLayout {
        id: column
        anchors { fill: parent; margins: 8 }
        spacing: 6

        RowLayout {
            spacing: 8
            Item {
                objectName: "voice-note-control"
                implicitWidth: 32
                implicitHeight: 32
                KitSpinner {
                    anchors.centerIn: parent
                    visible: !note.gone && !note.hasFile
                    width: 18
                    height: 18
                }
                MediaIcon {
                    anchors.centerIn: parent
                    visible: note.gone || note.hasFile
                    name: note.gone ? "cloud_off" : (note.playing ? "pause" : "play")
                    color: note.gone ? card.muted : card.accent
                    size: 28
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: note.hasFile || note.gone
                    onClicked: note.gone ? note.retry() : note.toggle()
                }
            }
            Rectangle {
                objectName: "voice-note-bar"
                Layout.fillWidth: true
                height: 4
                radius: 2
                color: Qt.rgba(card.cardInk.r, card.cardInk.g, card.cardInk.b, 0.25)
                Rectangle {
                    height: parent.height
                    radius: 2
                    width: parent.width * note.progress
                    color: card.accent
                }
            }
        }

        RowLayout {
            spacing: 6
            MediaIcon {
                name: "speaker"
                size: 14
                color: card.muted
            }
            Text {
                objectName: "voice-note-status"
                text: note.statusText
                color: card.muted
                font.pixelSize: 12
            }
            Item { Layout.fillWidth: true }
            Text {
                text: card.timeText
                color: card.muted
                font.pixelSize: 11
            }
            Loader {
                active: card.mine && card.status !== null
                visible: active
                sourceComponent: card.status
            }
        }
    }
}
