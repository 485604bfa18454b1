import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Flashes": the user's own status, then the contacts with new Flashes,
// then those already seen; each row opens the author's Flashes.
Rectangle {
    id: page

    objectName: "status-list"
    color: Theme.tokens.page

    StoryAuthorsController { id: authors }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        title: Component {
            L.Text { english: "Flashes"; color: Theme.tokens.ink; font.pixelSize: 18; font.bold: true }
        }
        FlashIconButton {
            objectName: "status-flashbacks"
            icon: "schedule"
            tip: "My Flashbacks"
            tint: Theme.tokens.ink
            onClicked: authors.openFlashbacks(page)
        }
    }

    Column {
        objectName: "status-empty"
        visible: authors.authors.length === 0
        anchors.centerIn: parent
        spacing: 14
        IconOrb { anchors.horizontalCenter: parent.horizontalCenter; icon: "star"; diameter: 64 }
        L.Text {
            width: Math.min(page.width - 48, 320)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            english: "No :Handle has posted a Flash in the last 24 hours."
            color: Theme.tokens.muted
            font.pixelSize: 14
        }
    }

    Flickable {
        visible: authors.authors.length > 0
        anchors { left: parent.left; right: parent.right; top: bar.bottom; bottom: parent.bottom }
        contentHeight: sections.implicitHeight
        clip: true

        Column {
            id: sections
            width: parent.width

            StatusHeading { visible: authors.mine.author !== undefined; objectName: "status-mine-heading"; english: "MY STATUS" }
            Loader {
                width: parent.width
                active: authors.mine.author !== undefined
                sourceComponent: StatusRow {
                    objectName: "status-mine"
                    entry: authors.mine
                    own: true
                    onTapped: authors.openViewer(page, "")
                    onFlashbacks: authors.openFlashbacks(page)
                }
            }
            StatusHeading { visible: authors.recent.length > 0; objectName: "status-recent-heading"; english: "RECENT UPDATES" }
            Repeater {
                model: authors.recent
                StatusRow {
                    required property int index
                    required property var modelData
                    objectName: "status-recent-" + index
                    width: sections.width
                    entry: modelData
                    onTapped: authors.openViewer(page, modelData.author)
                }
            }
            StatusHeading { visible: authors.viewed.length > 0; objectName: "status-viewed-heading"; english: "VIEWED UPDATES" }
            Repeater {
                model: authors.viewed
                StatusRow {
                    required property int index
                    required property var modelData
                    objectName: "status-viewed-" + index
                    width: sections.width
                    entry: modelData
                    onTapped: authors.openViewer(page, modelData.author)
                }
            }
        }
    }
}
