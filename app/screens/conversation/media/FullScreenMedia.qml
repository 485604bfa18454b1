import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Media
import Velkani.Screens

// A revealed view-once photo, full screen from memory: the viewer's header
// with only its close button, the photo fitted whole in the gallery zoom. A
// tap, the close button or back closes it, and so do its timers (the
// message's expiry, the reveal time).
Rectangle {
    id: page

    property string contactId
    property string messageId
    property var bytes
    property real expiresAt: 0
    property real revealSec: 0

    // Only while this page is the top one: never what lies below it.
    function close() {
        const view = page.StackView.view
        if (view && view.currentItem === page)
            view.pop()
    }

    objectName: "full-screen-media"
    color: "black"
    focus: true
    // Escape is this page's while it has the focus, before any window-wide shortcut.
    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape
    Keys.onEscapePressed: page.close()
    Keys.onBackPressed: page.close()

    RevealTimers {
        id: timers
        expiresAt: page.expiresAt
        revealSec: page.revealSec
        onCloseRequested: page.close()
    }
    Component.onCompleted: timers.start()
    Component.onDestruction: timers.stop()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        MediaViewerHeader {
            Layout.fillWidth: true
            onClose: () => page.close()
        }
        GalleryZoom {
            Layout.fillWidth: true
            Layout.fillHeight: true
            maxScale: 6
            doubleTapScale: 2.5
            MemoryPicture {
                id: picture
                objectName: "full-screen-photo"
                anchors.fill: parent
                bytes: page.bytes
            }
            TapHandler {
                objectName: "full-screen-tap"
                onSingleTapped: page.close()
            }
        }
    }

    CardIcon {
        objectName: "full-screen-broken"
        visible: picture.failed
        anchors.centerIn: parent
        name: "broken_image"
        size: 48
        color: Qt.rgba(1, 1, 1, 0.54)
    }
}
