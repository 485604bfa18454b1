import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The burn clock's menu, opened by name with the chat's `contactId` and the
// `composer`: the next message's lifetime and the chat's timer lead to
// their sheets; view-once and no-save switch here and the menu stays.
Rectangle {
    id: menu

    property alias contactId: options.contactId
    property ComposerController composer: null

    // Leaves the menu for one of its sheets.
    function openSheet(name, properties) {
        const view = menu.StackView.view
        if (!view)
            return
        view.pop()
        HomeRoutes.pushPage(view, name, properties)
    }

    objectName: "ephemeral-menu"
    color: Theme.tokens.surface

    EphemeralOptions {
        id: options
    }

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight
        clip: true

        Column {
            id: column
            width: Math.min(menu.width, 520)
            x: (menu.width - width) / 2
            topPadding: 16
            bottomPadding: 16
            spacing: 4

            Row {
                x: 20
                spacing: 8
                KitIcon { anchors.verticalCenter: parent.verticalCenter; name: "lock"; size: 20; color: Theme.tokens.ink }
                L.Text {
                    anchors.verticalCenter: parent.verticalCenter
                    english: "Disappearing & view-once"
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    color: Theme.tokens.ink
                }
            }
            EphemeralMenuRow {
                objectName: "ephemeral-message"
                width: parent.width
                title: "Disappear message"
                subtitle: "Only the next message self-destructs on a timer"
                trailing: menu.composer && menu.composer.nextLifetimeSec >= 1
                    ? options.labelOf(menu.composer.nextLifetimeSec) : ""
                onTapped: menu.openSheet("MessageLifetimeSheet", { composer: menu.composer })
            }
            EphemeralMenuRow {
                objectName: "ephemeral-chat"
                width: parent.width
                title: "Disappear chat"
                subtitle: "Every new message in this chat vanishes on a timer"
                trailing: options.chatTimerLabel
                onTapped: menu.openSheet("DisappearingSheet", { contactId: menu.contactId })
            }
            EphemeralMenuRow {
                objectName: "ephemeral-view-once"
                width: parent.width
                title: "View once"
                subtitle: "Next photo/video opens once in their Velkani, then burns"
                checked: menu.composer !== null && menu.composer.viewOnce
                onTapped: if (menu.composer) menu.composer.viewOnce = !menu.composer.viewOnce
            }
            EphemeralMenuRow {
                objectName: "ephemeral-no-save"
                width: parent.width
                title: "Don’t allow saving"
                subtitle: "Your next message — text or media — can’t be saved, shared, forwarded or copied in their app. It asks their app not to — it can’t stop a screenshot."
                checked: options.noSave
                onTapped: options.toggleNoSave()
            }
        }
    }
}
