import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// One author's live Flashes, full page: the item behind a segmented bar
// with the seconds left, the header, and the own or the contact's footer.
// Taps left of a third go back, others forward; holding pauses a timed item.
Rectangle {
    id: page

    // The author's account id; "" for the user's own Flashes.
    property string author
    // The quoted item a chat opened the page from; the page still starts at
    // the author's first live item.
    property string storyId
    readonly property alias controller: controller
    // A media item gets a fresh view per item.
    readonly property string mediaKey: controller.mediaTimed ? controller.itemId : ""
    property bool wasCovered: false

    objectName: "story-viewer"
    color: "black"

    function close() { controller.closeOnce() }

    StackView.onDeactivated: wasCovered = true
    StackView.onActivated: {
        if (wasCovered && controller.count > 0)
            controller.restartItem()
        wasCovered = false
    }

    StoryViewerController {
        id: controller
        author: page.author
        page: page
        onCloseRequested: {
            const navigator = page.StackView.view
            if (navigator && navigator.currentItem === page)
                navigator.pop()
        }
    }

    Item {
        id: itemArea
        objectName: "flash-item"
        anchors.fill: parent
        visible: controller.count > 0

        TextStory {
            visible: controller.kind === "text"
            anchors.fill: parent
            text: controller.body
        }
        ImageStory {
            visible: controller.kind === "image"
            anchors.fill: parent
            author: page.author
            storyId: controller.kind === "image" ? controller.itemId : ""
        }
        Repeater {
            model: page.mediaKey !== "" ? [page.mediaKey] : []
            delegate: MediaStory {
                required property string modelData
                anchors.fill: parent
                author: page.author
                storyId: modelData
                video: controller.kind === "video"
                onTick: (position, total) => controller.mediaTick(position, total)
                onDone: controller.mediaDone()
            }
        }
    }

    MouseArea {
        id: taps
        objectName: "flash-taps"
        property bool held: false
        anchors.fill: parent
        onPressed: held = false
        onClicked: mouse => controller.tapAt(mouse.x, width)
        // Quick taps step once each.
        onDoubleClicked: mouse => controller.tapAt(mouse.x, width)
        onPressAndHold: {
            held = true
            controller.hold()
        }
        onReleased: {
            if (held)
                controller.release()
        }
    }

    Column {
        id: top
        visible: controller.count > 0
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 10 }
        spacing: 6

        Row {
            id: bar
            width: parent.width
            height: 3
            // One segment per item; the fills follow the timer.
            Repeater {
                model: controller.count
                Item {
                    required property int index
                    width: bar.width / Math.max(1, controller.count)
                    height: 3
                    Rectangle {
                        objectName: "flash-track-" + index
                        anchors { fill: parent; leftMargin: 2; rightMargin: 2 }
                        radius: 1.5
                        color: Qt.rgba(1, 1, 1, 0.3)
                        Rectangle {
                            objectName: "flash-segment-" + index
                            property real fraction: controller.fractions[index] || 0
                            width: parent.width * fraction
                            height: parent.height
                            radius: 1.5
                            color: "white"
                        }
                    }
                }
            }
        }
        L.Text {
            objectName: "flash-seconds"
            visible: controller.secondsLabel !== ""
            english: controller.secondsLabel
            untranslated: true
            color: Qt.rgba(1, 1, 1, 0.85)
            font.pixelSize: 11
            font.weight: Font.DemiBold
            style: Text.Raised
            styleColor: "#80000000"
        }
        Item {
            width: parent.width
            height: 40
            Column {
                anchors { left: parent.left; verticalCenter: parent.verticalCenter; right: headerButtons.left }
                L.Text {
                    objectName: "flash-title"
                    width: parent.width
                    english: controller.title
                    untranslated: true
                    color: "white"
                    font.pixelSize: 15
                    font.bold: true
                    elide: Text.ElideRight
                    style: Text.Raised
                    styleColor: "#80000000"
                }
                L.Text {
                    objectName: "flash-ago"
                    english: controller.ago
                    untranslated: true
                    color: Qt.rgba(1, 1, 1, 0.8)
                    font.pixelSize: 12
                }
            }
            Row {
                id: headerButtons
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                spacing: 4
                FlashIconButton {
                    objectName: "flash-remove"
                    visible: controller.mine
                    icon: "visibility_off"
                    tip: "Remove"
                    onClicked: controller.takeDown()
                }
                SheetCloseButton {
                    objectName: "flash-close"
                    handler: () => controller.closeOnce()
                }
            }
        }
    }

    // With no item left only the close button shows until the page goes.
    SheetCloseButton {
        objectName: "flash-close-empty"
        visible: controller.count === 0
        anchors { right: parent.right; top: parent.top; margins: 10 }
        handler: () => controller.closeOnce()
    }

    Rectangle {
        id: footer
        visible: controller.count > 0
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: (controller.mine ? own.implicitHeight : contact.implicitHeight) + 40
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.87) }
        }

        Item {
            id: own
            visible: controller.mine
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 14 }
            implicitHeight: Math.max(seen.implicitHeight, ownButtons.implicitHeight)
            height: implicitHeight

            Row {
                anchors { left: parent.left; right: ownButtons.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
                spacing: 8
                KitIcon { name: "visibility"; color: Qt.rgba(1, 1, 1, 0.7); size: 18 }
                L.Text {
                    id: seen
                    objectName: "flash-seen"
                    width: parent.width - 26
                    english: controller.seenLine
                    untranslated: true
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.pixelSize: 13
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                }
            }
            Column {
                id: ownButtons
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                spacing: 6
                OverMediaPill { objectName: "flash-add"; icon: "add"; label: "Add"; onTapped: controller.addFlash() }
                OverMediaPill {
                    objectName: "flash-flashbacks"
                    icon: "schedule"
                    label: "My Flashbacks"
                    onTapped: controller.openFlashbacks()
                }
            }
        }

        // Taps on the contact's footer never move between items.
        MouseArea {
            visible: !controller.mine
            anchors.fill: contact
        }
        Column {
            id: contact
            visible: !controller.mine
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 14 }
            spacing: 10

            Row {
                height: 44
                spacing: 4
                Repeater {
                    model: controller.quickReactions
                    Rectangle {
                        required property int index
                        required property string modelData
                        objectName: "flash-react-" + index
                        property bool selected: controller.reacted === modelData
                        width: 36
                        height: 36
                        radius: 18
                        anchors.verticalCenter: parent.verticalCenter
                        color: selected ? Qt.rgba(1, 1, 1, 0.32) : Qt.rgba(1, 1, 1, 0.1)
                        border.color: selected ? "white" : Qt.rgba(1, 1, 1, 0.24)
                        Text { anchors.centerIn: parent; text: parent.modelData; font.pixelSize: 18 }
                        MouseArea { anchors.fill: parent; onClicked: controller.react(parent.modelData) }
                    }
                }
                Rectangle { width: 1; height: 26; color: Qt.rgba(1, 1, 1, 0.24); anchors.verticalCenter: parent.verticalCenter }
                ReactionPlus {
                    objectName: "flash-react-more"
                    anchors.verticalCenter: parent.verticalCenter
                    onTapped: controller.reactWithAny()
                }
            }
            Rectangle {
                objectName: "flash-reply"
                width: parent.width
                height: 46
                radius: 12
                color: Qt.rgba(1, 1, 1, 0.1)
                border.color: Qt.rgba(1, 1, 1, 0.24)
                Row {
                    anchors.centerIn: parent
                    spacing: 8
                    KitIcon { name: "forum"; color: "white"; size: 18; anchors.verticalCenter: parent.verticalCenter }
                    L.Text {
                        english: "Reply to Flash"
                        color: "white"
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: controller.reply() }
            }
        }
    }
}
