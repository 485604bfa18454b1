import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The sound picker as a centred panel: the title by kind, the caller's
// subtitle, then the sections this desktop offers (Default when a default
// label is given, the standard ringback for caller tunes, Velkani's tunes
// with a preview each, a track of the user's own for ringtones). Every
// choice is reported at once; closing the panel is the user's own act.
// Opened by showSoundPicker.
DesktopRoute {
    id: route

    property alias choice: picker.choice
    property alias kind: picker.kind
    property alias defaultLabel: picker.defaultLabel
    property string subtitle
    readonly property alias picker: picker
    readonly property size panel: KitScopes.panelSize(parent ? parent.width : 0, parent ? parent.height : 0)

    objectName: "sound-picker"

    SoundPickerController {
        id: picker
        objectName: "sound-picker-controller"
        sheet: route.contentItem
    }
    onClosed: picker.stopPreview()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
        MouseArea { anchors.fill: parent; onClicked: route.close() }
    }

    ChromeSurface {
        anchors.centerIn: parent
        // Presses on the panel stay on it and never reach the scrim.
        MouseArea { anchors.fill: parent }
        width: Math.min(route.panel.width, 440)
        height: Math.min(route.height * 0.82, column.implicitHeight + 32)

        Flickable {
            anchors.fill: parent
            anchors.margins: 16
            contentHeight: column.implicitHeight
            clip: true

            Column {
                id: column
                width: parent.width
                spacing: 6

                Row {
                    spacing: 10
                    KitIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: picker.kind === 1 ? "notifications_off" : "phone"
                        size: 22
                        color: KitTokens.tokens.brand
                    }
                    Text {
                        objectName: "sound-title"
                        text: picker.title
                        font.pixelSize: 18
                        font.bold: true
                        color: Theme.tokens.ink
                    }
                }
                L.Text {
                    width: parent.width
                    english: route.subtitle
                    untranslated: true
                    wrapMode: Text.Wrap
                    color: Theme.tokens.muted
                    font.pixelSize: 13
                }

                SoundRow {
                    objectName: "sound-default"
                    visible: picker.sections.indexOf("default") >= 0
                    title: "Default"
                    subtitle: L.Lang.translate("The ringtone in Settings: ", L.Lang.revision) + picker.defaultLabel
                    selected: picker.choice === "default"
                    onTapped: picker.choose("default")
                }
                SoundRow {
                    objectName: "sound-ringback"
                    visible: picker.sections.indexOf("ringback") >= 0
                    title: "Standard ringback"
                    subtitle: "The ringing tone every phone plays"
                    selected: picker.choice === "default"
                    onTapped: picker.choose("default")
                }
                L.Text {
                    visible: picker.sections.indexOf("pack") >= 0
                    english: "VELKANI’S TUNES"
                    topPadding: 8
                    font.pixelSize: 12
                    font.bold: true
                    color: Theme.tokens.muted
                }
                Repeater {
                    model: picker.sections.indexOf("pack") >= 0 ? picker.tunes : []
                    SoundRow {
                        required property var modelData
                        objectName: "sound-" + modelData.id
                        title: modelData.name
                        selected: picker.choice === modelData.id
                        playing: picker.playing === modelData.id
                        previewable: true
                        onTapped: picker.choose(modelData.id)
                        onPreview: picker.togglePreview(modelData.id)
                    }
                }
                L.Text {
                    visible: picker.sections.indexOf("track") >= 0
                    english: "A TRACK OF YOUR OWN"
                    topPadding: 8
                    font.pixelSize: 12
                    font.bold: true
                    color: Theme.tokens.muted
                }
                SoundRow {
                    objectName: "sound-track"
                    visible: picker.sections.indexOf("track") >= 0 && picker.choiceIsFile
                    title: picker.choiceLabel
                    titleUntranslated: true
                    subtitle: "Kept in Velkani; the original may be moved or deleted"
                    selected: true
                    playing: picker.playing === picker.choice
                    previewable: true
                    onPreview: picker.togglePreview(picker.choice)
                }
                SoundRow {
                    objectName: "sound-track-pick"
                    visible: picker.sections.indexOf("track") >= 0
                    title: picker.choiceIsFile ? "Choose another track…" : "Choose a track…"
                    subtitle: "Any audio file on this device"
                    radio: false
                    onTapped: trackDialog.open()
                }
            }
        }
    }

    FileDialog {
        id: trackDialog
        nameFilters: ["Audio (*.mp3 *.m4a *.aac *.wav *.ogg *.oga *.opus *.flac)", "All files (*)"]
        onAccepted: picker.pickTrack(selectedFile)
    }
}
