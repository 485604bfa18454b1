import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Theme
import Velkani.Kit
import Velkani.Media
import Velkani.L10n as L
import Velkani.Screens

// One call recording: a video card with its length pill, or the sealed
// audio row; the Notes, Transcript and Summary icons (muted until there is
// one) and the options menu by the recording's state.
SurfaceCard {
    id: card

    required property CallRecordsController records
    property var item: ({})
    readonly property string recordingKey: item.key || ""

    objectName: "calls.recording-" + recordingKey
    outlined: true
    width: parent ? parent.width : 320
    height: column.implicitHeight + 24

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 8

        RowLayout {
            visible: card.item.video === true
            Layout.fillWidth: true
            Text {
                objectName: "calls.recording-title"
                Layout.fillWidth: true
                text: card.item.who || ""
                elide: Text.ElideRight
                font.bold: true
                font.pixelSize: 15
                color: Theme.tokens.ink
            }
            Loader { active: card.item.recordOnly === true; sourceComponent: recordOnlyMark }
            Text { text: card.item.date || ""; font.pixelSize: 12; color: Theme.tokens.muted }
            Loader { sourceComponent: optionsButton }
        }

        // Audio recordings play in the sealed audio row; it is made once per row.
        Loader {
            active: card.item.video !== true && card.recordingKey !== ""
            visible: active
            Layout.fillWidth: true
            sourceComponent: SealedAudioRowView {
                id: audio
                row: card.records.audioRow(audio, card.recordingKey)
                meta: card.item.date || ""
                mark: card.item.recordOnly === true ? recordOnlyMark : null
                menu: optionsButton
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            spacing: 24
            Repeater {
                model: [
                    { name: "notes", label: "Notes", icon: "edit", active: card.item.hasNotes === true },
                    { name: "transcript", label: "Transcript", icon: "text", active: card.item.hasTranscript === true },
                    { name: "summary", label: "Summary", icon: "auto_awesome", active: card.item.hasSummary === true }
                ]
                Column {
                    required property var modelData
                    objectName: "calls.recording-" + modelData.name
                    spacing: 2
                    opacity: modelData.active ? 1 : 0.55
                    KitIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: modelData.icon === "text" ? "copy" : modelData.icon
                        size: 22
                        color: modelData.active ? KitTokens.tokens.brand : KitTokens.tokens.muted
                    }
                    L.Text {
                        english: modelData.label
                        font.pixelSize: 11
                        font.bold: modelData.active
                        color: KitTokens.tokens.ink2
                        opacity: modelData.active ? 1 : 0.7 / 0.55
                    }
                    HoverHandler { id: iconHover }
                    ToolTip.visible: iconHover.hovered
                    ToolTip.text: modelData.active ? modelData.label : "Make " + modelData.label
                    TapHandler { onTapped: card.records.pick(card.recordingKey, modelData.name) }
                }
            }
        }

        Item {
            objectName: "calls.recording-video"
            visible: card.item.video === true
            Layout.fillWidth: true
            Layout.preferredHeight: width * 9 / 16
            Rectangle {
                anchors.fill: parent
                radius: 12
                color: "#202020"
                KitIcon { anchors.centerIn: parent; name: "videocam"; size: 32; color: KitTokens.tokens.muted; opacity: 0.6 }
            }
            Rectangle {
                anchors.centerIn: parent
                width: 56
                height: 56
                radius: 28
                color: KitTokens.tokens.danger
                KitIcon { anchors.centerIn: parent; name: "arrow_forward"; size: 26; color: "white" }
            }
            Rectangle {
                objectName: "calls.recording-pill"
                visible: (card.item.pill || "") !== ""
                anchors { right: parent.right; bottom: parent.bottom; margins: 8 }
                width: pill.implicitWidth + 30
                height: 24
                radius: 12
                color: Qt.rgba(0, 0, 0, 0.55)
                Row {
                    anchors.centerIn: parent
                    spacing: 4
                    KitIcon { anchors.verticalCenter: parent.verticalCenter; name: "videocam"; size: 14; color: "white" }
                    Text { id: pill; text: card.item.pill || ""; color: "white"; font.pixelSize: 12 }
                }
            }
            TapHandler { onTapped: card.records.playVideo(card.recordingKey) }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: rowMenu.popup()
    }
    TapHandler {
        acceptedButtons: Qt.LeftButton
        onLongPressed: rowMenu.popup()
    }
    DataMenu {
        id: rowMenu
        keyPrefix: "calls.recording-menu-"
        entries: (card.item.menu || []).map(e => ({ name: e.value, label: e.label, danger: e.danger,
            icon: { rename: "rename", share: "share", delete: "delete", tr_delete: "delete" }[e.value] || "rename" }))
        onChosen: name => card.records.pick(card.recordingKey, name)
    }

    Component {
        id: recordOnlyMark
        Row {
            objectName: "calls.record-only"
            spacing: 3
            KitIcon { anchors.verticalCenter: parent.verticalCenter; name: "lock"; size: 13; color: KitTokens.tokens.muted }
            L.Text { english: "Record only"; font.pixelSize: 11; color: KitTokens.tokens.muted }
            HoverHandler { id: markHover }
            ToolTip.visible: markHover.hovered
            ToolTip.text: "Record only: kept in Velkani, never shared"
        }
    }
    Component {
        id: optionsButton
        DataIconButton {
            objectName: "calls.recording-options"
            icon: "more"
            tooltip: "Options"
            onTapped: rowMenu.popup()
        }
    }
}
