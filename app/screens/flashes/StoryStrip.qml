import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The contacts' Flashes above the chat list: a bubble per author, ringed
// while something is unseen, and "All Flashes". Takes no space without one.
Item {
    id: strip

    implicitHeight: authors.authors.length > 0 ? 96 : 0
    height: implicitHeight
    visible: authors.authors.length > 0

    StoryAuthorsController { id: authors }

    ListView {
        anchors { fill: parent; leftMargin: 10; rightMargin: 10; topMargin: 6 }
        orientation: ListView.Horizontal
        spacing: 12
        clip: true
        model: authors.authors
        delegate: Item {
            id: bubble
            required property int index
            required property var modelData
            objectName: "story-bubble-" + index
            width: 68
            height: 84

            MouseArea {
                anchors.fill: parent
                onClicked: authors.openViewer(strip, bubble.modelData.author)
            }
            Column {
            spacing: 4
            width: 68

            Rectangle {
                objectName: "story-ring"
                property bool unviewed: bubble.modelData.unviewed
                anchors.horizontalCenter: parent.horizontalCenter
                width: 56
                height: 56
                radius: 28
                color: Theme.tokens.border
                gradient: unviewed ? ringGradient : null
                Rectangle {
                    anchors.centerIn: parent
                    width: 50
                    height: 50
                    radius: 25
                    color: Theme.tokens.page
                    InitialsAvatar {
                        anchors.centerIn: parent
                        size: 46
                        name: bubble.modelData.initials
                        avatarPath: bubble.modelData.avatar
                        accountId: bubble.modelData.accountId
                    }
                }
            }
            L.Text {
                objectName: "story-bubble-label"
                width: 68
                horizontalAlignment: Text.AlignHCenter
                english: bubble.modelData.label
                untranslated: true
                elide: Text.ElideRight
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.dark ? Theme.tokens.ink2 : Theme.tokens.ink
            }
            }
        }
        footer: Item {
            width: 60
            height: 56
            Rectangle {
                objectName: "story-all"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: 44
                height: 44
                radius: 22
                color: Theme.tokens.surface2
                border.color: Theme.tokens.border
                KitIcon { anchors.centerIn: parent; name: "star"; size: 24; color: Theme.tokens.brand }
                ToolTip.visible: allTap.containsMouse
                ToolTip.text: L.Lang.translate("All Flashes", L.Lang.revision)
                MouseArea {
                    id: allTap
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: authors.openAll(strip)
                }
            }
        }
    }

    Gradient {
        id: ringGradient
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Theme.tokens.brand }
        GradientStop { position: 1; color: Theme.tokens.accent }
    }
}
