import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The Focus collections the chat list's search keeps, inside the chat
// list's own scrolling page (it takes only the height it needs), or why
// there are none. A tap opens a collection, a long press its menu.
Item {
    id: view

    property string query

    readonly property alias model: focusModel

    objectName: "focus-list"
    implicitHeight: focusModel.shownCount > 0 ? rows.implicitHeight + 8 : empty.implicitHeight + 56

    FocusListModel {
        id: focusModel
        query: view.query
    }

    Component {
        id: menu
        FocusMenu {}
    }

    Column {
        id: empty
        objectName: "focus-empty"
        visible: focusModel.shownCount === 0
        y: 28
        width: parent.width
        spacing: 12

        IconOrb {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: "focus"
            diameter: 56
        }
        L.Text {
            objectName: "focus-empty-text"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            english: focusModel.emptyText
            untranslated: true
            font.pixelSize: 14
            color: KitTokens.tokens.muted
        }
    }

    Column {
        id: rows
        visible: focusModel.shownCount > 0
        y: 4
        width: parent.width

        Repeater {
            model: focusModel

            delegate: Item {
                id: row

                required property string contactId
                required property string title
                required property string initials
                required property string subtitle
                required property bool hit
                required property int count

                objectName: "focus-row-" + contactId
                width: rows.width
                height: 62

                InitialsAvatar {
                    id: avatar
                    anchors.verticalCenter: parent.verticalCenter
                    size: 46
                    name: row.initials
                    focusCollection: true
                }
                Column {
                    anchors { left: avatar.right; leftMargin: 12; right: figure.left; rightMargin: 10
                        verticalCenter: parent.verticalCenter }
                    spacing: 2
                    L.Text {
                        objectName: "focus-title-" + row.contactId
                        width: parent.width
                        english: row.title
                        untranslated: true
                        elide: Text.ElideRight
                        font.pixelSize: 16
                        font.weight: Font.Bold
                        color: KitTokens.tokens.ink
                    }
                    L.Text {
                        objectName: "focus-subtitle-" + row.contactId
                        width: parent.width
                        english: row.subtitle
                        untranslated: true
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        font.weight: row.hit ? Font.DemiBold : Font.Normal
                        color: row.hit ? KitTokens.tokens.brand : KitTokens.tokens.muted
                    }
                }
                Text {
                    id: figure
                    objectName: "focus-count-" + row.contactId
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    text: row.count
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    color: KitTokens.tokens.muted
                }
                MouseArea {
                    objectName: "focus-press-" + row.contactId
                    anchors.fill: parent
                    onClicked: focusModel.open(view, row.contactId)
                    onPressAndHold: focusModel.showMenu(view, row.contactId, menu)
                }
            }
        }
    }
}
