import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Media
import Velkani.Screens

// The full-screen pager over photos and videos: either a list handed over
// across chats (`itemList`) or all media of the chat of `contactId`, opened
// on `messageId`. One page per item, the header on top, arrows and the arrow
// keys to move. It fades in, fades out when it closes, and closes when its
// last item goes.
Rectangle {
    id: pager

    property string contactId
    property string messageId
    // A list of items with its start, from a screen that spans chats.
    property var itemList
    property bool chromeShown: true
    // The current photo is zoomed in: swiping pans it instead.
    property bool zoomLock: false
    property bool closing: false

    function close() {
        const view = pager.StackView.view
        if (closing || !view)
            return
        closing = true
        fadeOut.start()
    }
    function go(delta) {
        const target = items.currentIndex + delta
        if (target < 0 || target >= items.count)
            return
        move.to = target * pages.width
        move.restart()
    }
    function toggleChrome() { chromeShown = !chromeShown }

    objectName: "media-pager"
    color: "black"
    focus: true
    opacity: 0

    NumberAnimation on opacity { to: 1; duration: 240 }
    // The page below shows through while this one fades out.
    Binding {
        target: pager.closing && pager.StackView.view ? pager.StackView.view.get(pager.StackView.index - 1) : null
        property: "visible"
        value: true
        when: pager.closing
    }
    NumberAnimation {
        id: fadeOut
        target: pager
        property: "opacity"
        to: 0
        duration: 240
        onFinished: {
            const view = pager.StackView.view
            if (view)
                view.pop(view.get(pager.StackView.index - 1), StackView.Immediate)
        }
    }

    MediaPagerModel {
        id: items
        objectName: "media-pager-items"
        onCloseRequested: pager.close()
        onCurrentChanged: {
            pager.zoomLock = false
            if (!move.running && pages.width > 0 && pages.pageAtRest() !== currentIndex)
                pages.positionViewAtIndex(currentIndex, ListView.Beginning)
        }
    }

    Component.onCompleted: {
        if (itemList)
            items.openItems(itemList)
        else
            items.openChat(contactId, messageId)
        pages.positionViewAtIndex(items.currentIndex, ListView.Beginning)
        forceActiveFocus()
    }

    Keys.onLeftPressed: go(-1)
    Keys.onRightPressed: go(1)
    // Escape is this page's while it has the focus, before any window-wide shortcut.
    Keys.onShortcutOverride: event => event.accepted = event.key === Qt.Key_Escape
    Keys.onEscapePressed: close()

    ListView {
        id: pages
        objectName: "media-pager-pages"

        function pageAtRest() { return width > 0 ? Math.round(contentX / width) : 0 }

        anchors.fill: parent
        orientation: ListView.Horizontal
        snapMode: ListView.SnapOneItem
        boundsBehavior: Flickable.StopAtBounds
        interactive: !pager.zoomLock
        cacheBuffer: 0
        model: items
        // A swipe ends on a page: that page is the current one.
        onMovementEnded: items.currentIndex = pageAtRest()
        onWidthChanged: positionViewAtIndex(items.currentIndex, ListView.Beginning)

        NumberAnimation {
            id: move
            target: pages
            property: "contentX"
            duration: 260
            easing.type: Easing.OutCubic
            onFinished: items.currentIndex = pages.pageAtRest()
        }

        delegate: Item {
            id: cell
            required property int index
            required property string messageId
            required property string contactId
            required property bool video
            required property string mediaPath
            required property string mediaKey
            required property string page
            required property bool gone
            required property string sizeText
            required property bool chatKnown
            required property bool busy
            required property var message
            readonly property bool current: index === items.currentIndex
            objectName: "pager-" + messageId
            width: pages.width
            height: pages.height

            Loader {
                anchors.fill: parent
                sourceComponent: cell.page === "deleted" ? deletedPage
                    : cell.page === "image" ? imagePage
                    : cell.page === "pending" ? pendingPage
                    : videoPage
            }

            Component {
                id: deletedPage
                Item {
                    objectName: "pager-deleted"
                    MouseArea { anchors.fill: parent; onClicked: pager.toggleChrome() }
                    Column {
                        anchors.centerIn: parent
                        spacing: 8
                        KitIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: "block"
                            size: 48
                            color: Qt.rgba(1, 1, 1, 0.7)
                        }
                        Text {
                            text: L.Lang.translate("This was deleted", L.Lang.revision)
                            color: "white"
                            font.pixelSize: 15
                        }
                    }
                }
            }
            Component {
                id: imagePage
                Item {
                    TapHandler { onTapped: pager.toggleChrome() }
                    GalleryZoom {
                        objectName: "pager-zoom"
                        anchors.fill: parent
                        contentSize: picture.naturalSize
                        onZoomChanged: (zoomed) => { if (cell.current) pager.zoomLock = zoomed }
                        SealedImage {
                            id: picture
                            property size naturalSize
                            onLoaded: (width, height) => { if (width > 0 && height > 0) naturalSize = Qt.size(width, height) }
                            anchors.fill: parent
                            path: cell.mediaPath
                            mediaKey: cell.mediaKey
                            fit: SealedPicture.Contain
                            placeholder: Item {
                                KitSpinner { anchors.centerIn: parent; size: 32 }
                            }
                            errorView: Item {
                                objectName: "pager-broken"
                                MediaIcon {
                                    anchors.centerIn: parent
                                    name: "broken_image"
                                    size: 48
                                    color: Qt.rgba(1, 1, 1, 0.54)
                                }
                            }
                        }
                    }
                }
            }
            Component {
                id: pendingPage
                PagerPending {
                    video: cell.video
                    gone: cell.gone
                    sizeText: cell.sizeText
                    chatKnown: cell.chatKnown
                    busy: cell.busy
                    tapHandler: () => pager.toggleChrome()
                    onFetch: items.fetch(cell.index, pager)
                }
            }
            Component {
                id: videoPage
                InlineVideo {
                    contactId: cell.contactId
                    messageId: cell.messageId
                    heldMessage: cell.message
                    active: cell.current
                    controls: pager.chromeShown
                    tapHandler: () => pager.toggleChrome()
                    // A video played from the relay is fetched meanwhile.
                    Component.onCompleted: {
                        if (cell.page === "stream")
                            items.fetchInBackground(cell.index)
                    }
                }
            }
        }
    }

    MediaActionIcon {
        objectName: "media-pager-previous"
        width: 44
        height: 44
        anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
        visible: pager.chromeShown && items.currentIndex > 0
        icon: "chevron_left"
        tooltip: "Previous"
        onTapped: pager.go(-1)
    }
    MediaActionIcon {
        objectName: "media-pager-next"
        width: 44
        height: 44
        anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
        visible: pager.chromeShown && items.currentIndex < items.count - 1
        icon: "chevron_right"
        tooltip: "Next"
        onTapped: pager.go(1)
    }

    MediaViewerHeader {
        anchors { left: parent.left; right: parent.right; top: parent.top }
        // Fades with the chrome and takes no input while hidden.
        opacity: pager.chromeShown ? 1 : 0
        visible: opacity > 0
        enabled: pager.chromeShown
        Behavior on opacity { NumberAnimation { duration: 180 } }
        contactId: items.currentContactId
        messageId: items.currentId
        heldMessage: items.currentMessage
        counter: items.counter
        canDelete: items.canDelete
        onClose: () => pager.close()
        onDeleteAsked: (id) => items.deleteItem(id, pager)
    }
}
