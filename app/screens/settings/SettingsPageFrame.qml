import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// A settings page: the app bar with its title (and actions), and the body
// in an always-scrollable column whose icons take the settings tone.
Rectangle {
    id: frame

    property string title
    default property alias body: column.data
    property alias actions: bar.actions

    // The body was pulled down past its top and let go (pull-to-refresh).
    signal pulled()

    color: Theme.tokens.page

    // Opens the page called `name` on this page's navigator: the built one,
    // else its named placeholder, so it stays inside a settings panel.
    function openNamed(name, properties) {
        const navigator = frame.StackView.view
        if (!navigator)
            return null
        const source = SettingsPages.source(name)
        if (source.toString() !== "")
            return navigator.push(source, properties || {})
        return navigator.push(namedPage, { name: name, args: properties || {} })
    }

    // Opens a screen of this module by its file under Velkani/Screens/.
    function openFile(file, properties) {
        const navigator = frame.StackView.view
        return navigator ? navigator.push("qrc:/qt/qml/Velkani/Screens/" + file, properties || {}) : null
    }

    Component {
        id: namedPage
        NamedPage {}
    }

    // My picture's sheet, the "Seen by" list and the status editor, opened
    // from the header and the Account hub.
    function editPicture() { Sheets.showModal(frame, pictureSheet) }
    function showAvatarViews() { Sheets.showModal(frame, viewsSheet) }
    function editStatus() { Sheets.showSheet(frame, statusSheet, "Aham") }
    // The photo picker (`scaled` to its size limit) or the file picker.
    function pickPhoto(scaled) {
        photoDialog.scaled = scaled
        photoDialog.open()
    }

    // The storage, transcript-language and post-quantum sheets, opened
    // from the Back-Up & Storage, Experience and Security hubs.
    function showStorageSheet() { return Sheets.showSheet(frame, storageSheet, "Storage on this device") }
    function pickTranscriptLanguage() { return Sheets.showSheet(frame, transcriptSheet, "Transcript language") }
    function showPqSheet() { return Sheets.showSheet(frame, pqSheet, "Post-quantum protection") }
    Component { id: storageSheet; StorageSheet {} }
    Component { id: transcriptSheet; TranscriptLanguageSheet {} }
    Component { id: pqSheet; PqSheet {} }

    Component { id: pictureSheet; ProfilePictureSheet { owner: frame } }
    Component { id: viewsSheet; AvatarViewsSheet {} }
    Component { id: statusSheet; StatusEditorSheet {} }
    // My picture's flows, run here as they outlive the picture's sheet.
    readonly property alias pictureFlows: pictureFlows
    ProfilePictureController { id: pictureFlows }
    FileDialog {
        id: photoDialog
        objectName: "settings.photo-picker"
        // A hub page joins its window only when its settings panel shows it.
        parentWindow: frame.Window.window
        // A hub page joins its window only when its settings panel shows it.
        property bool scaled: true
        title: L.Lang.translate(scaled ? "Choose photo" : "Browse files", L.Lang.revision)
        fileMode: FileDialog.OpenFile
        nameFilters: [L.Lang.translate("Images", L.Lang.revision) + " (*.png *.jpg *.jpeg *.webp *.bmp *.gif *.heic)"]
        onAccepted: pictureFlows.useFile(frame, selectedFile, scaled)
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: frame.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                objectName: "settings-title"
                english: frame.title
                color: Theme.tokens.ink
                font.pixelSize: 18
                font.bold: true
            }
        }
    }

    Flickable {
        id: scroll
        objectName: "settings-scroll"
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentWidth: width
        contentHeight: Math.max(height + 1, column.implicitHeight + 32)
        clip: true
        onDragEnded: if (contentY < -kPullDistance) frame.pulled()

        readonly property real kPullDistance: 64

        // A mouse wheel notch moves the page a fixed step, without the
        // flick's momentum, as desktop pages scroll.
        WheelHandler {
            acceptedDevices: PointerDevice.Mouse
            onWheel: event => {
                const most = Math.max(0, scroll.contentHeight - scroll.height)
                scroll.contentY = Math.max(0, Math.min(most, scroll.contentY - event.angleDelta.y))
            }
        }

        SettingsIconTone {
            id: tone
            width: column.width
            x: (scroll.width - column.width) / 2
            y: 16

            Column {
                id: column
                width: Math.min(scroll.width - 32, 640)
                spacing: 0
            }
        }
    }
}
