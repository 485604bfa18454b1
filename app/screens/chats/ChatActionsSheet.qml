import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The actions of one chat-list row, pushed with the row's `contactId`,
// `archived` and `blocked`: the chat's name and its entries. An entry
// closes the sheet first; its action then runs over the navigator beneath.
Rectangle {
    id: page

    property alias contactId: controller.contactId
    property alias archived: controller.archived
    property alias blocked: controller.blocked
    readonly property alias controller: controller

    function close() {
        const view = page.StackView.view
        if (view && view.currentItem === page)
            view.pop()
    }

    objectName: "chat-actions"
    color: KitTokens.tokens.page

    ChatActionsController {
        id: controller
        onCloseRequested: page.close()
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        title: Component {
            L.Text {
                objectName: "chat-actions-title"
                english: controller.title
                untranslated: true
                color: KitTokens.tokens.ink
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 15
                font.weight: Font.ExtraBold
            }
        }
    }

    SheetScroll {
        anchors { top: bar.bottom; topMargin: 4; left: parent.left; right: parent.right; bottom: parent.bottom }

        Repeater {
            model: controller.entries
            ChatActionsTile {
                required property var modelData
                objectName: "chat-actions." + modelData.key
                icon: modelData.icon
                label: modelData.label
                danger: modelData.danger
                onTapped: controller.choose(page.StackView.view ? page.StackView.view : page, modelData.key)
            }
        }
    }
}
