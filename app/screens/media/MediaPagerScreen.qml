import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.Media
import Velkani.Screens

// The full-screen pager over the photos and videos of one chat, opened on
// the tapped message: one page per item, the header on top, arrows and the
// arrow keys to move. It closes when its last item goes.
Rectangle {
    id: pager

    property string contactId
    property string messageId
    property bool chromeShown: true

    function close() {
        if (pager.StackView.view)
            pager.StackView.view.pop()
    }

    objectName: "media-pager"
    color: "black"
    focus: true

    MediaPagerModel {
        id: items
        objectName: "media-pager-items"
        onCloseRequested: pager.close()
        onCurrentChanged: {
            if (pages.currentIndex !== currentIndex)
                pages.currentIndex = currentIndex
        }
    }

    Component.onCompleted: items.openChat(contactId, messageId)

    Keys.onLeftPressed: items.currentIndex = Math.max(0, items.currentIndex - 1)
    Keys.onRightPressed: items.currentIndex = Math.min(items.count - 1, items.currentIndex + 1)
    Keys.onEscapePressed: pager.close()

    ListView {
        id: pages
        objectName: "media-pager-pages"
        anchors.fill: parent
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        highlightRangeMode: ListView.StrictlyEnforceRange
        boundsBehavior: Flickable.StopAtBounds
        highlightMoveDuration: 0
        model: items
        // A swipe ends on a page: that page is the current one.
        onMovementEnded: items.currentIndex = indexAt(contentX + width / 2, height / 2)

        delegate: Item {
            id: page
            required property int index
            required property string messageId
            required property bool video
            required property string mediaPath
            required property string mediaKey
            objectName: "media-page-" + index
            width: pages.width
            height: pages.height

            GalleryZoom {
                anchors.fill: parent
                visible: !page.video
                SealedImage {
                    anchors.fill: parent
                    path: page.video ? "" : page.mediaPath
                    mediaKey: page.mediaKey
                    fit: SealedPicture.Contain
                }
            }
            TapHandler {
                enabled: !page.video
                onTapped: pager.chromeShown = !pager.chromeShown
            }
            Loader {
                anchors.fill: parent
                active: page.video
                sourceComponent: InlineVideo {
                    contactId: pager.contactId
                    messageId: page.messageId
                    active: page.index === items.currentIndex
                    tapHandler: () => pager.chromeShown = !pager.chromeShown
                }
            }
        }
    }

    MediaActionIcon {
        objectName: "media-pager-previous"
        anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
        visible: pager.chromeShown && items.currentIndex > 0
        icon: "chevron_left"
        onTapped: items.currentIndex = items.currentIndex - 1
    }
    MediaActionIcon {
        objectName: "media-pager-next"
        anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
        visible: pager.chromeShown && items.currentIndex < items.count - 1
        icon: "chevron_right"
        onTapped: items.currentIndex = items.currentIndex + 1
    }

    MediaViewerHeader {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        visible: pager.chromeShown
        contactId: items.contactId
        messageId: items.currentId
        counter: items.counter
        canDelete: true
        onClose: () => pager.close()
        onDeleted: (id) => items.drop(id)
    }
}
