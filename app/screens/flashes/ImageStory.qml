import QtQuick
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// A picture Flash: a spinner while it is fetched, the picture fitted whole
// inside the page, or the failure text.
Item {
    id: view

    property alias author: loader.author
    property alias storyId: loader.storyId

    StoryPictureLoader { id: loader }

    KitSpinner {
        anchors.centerIn: parent
        visible: loader.loading
    }
    L.Text {
        objectName: "flash-load-failed"
        anchors.centerIn: parent
        visible: loader.failed && view.storyId !== ""
        english: "Couldn't load this story"
        color: Qt.rgba(1, 1, 1, 0.54)
    }
    MemoryPicture {
        objectName: "flash-picture"
        anchors.fill: parent
        visible: !loader.loading && !loader.failed
        bytes: loader.bytes
    }
}
