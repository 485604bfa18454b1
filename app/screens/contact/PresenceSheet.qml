import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Online & last seen" for one chat's contact: two switch rows between the
// notes; what they show and allow is the controller's.
Rectangle {
    id: page

    property string contactId
    readonly property alias controller: controller

    objectName: "presence-sheet"
    color: Theme.tokens.page

    PresenceSheetController {
        id: controller
        contactId: page.contactId
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        title: Component {
            L.Text {
                objectName: "presence-title"
                english: "Online & last seen"
                font.pixelSize: 18
                font.weight: Font.DemiBold
                color: Theme.tokens.ink
            }
        }
    }

    component Note: L.Text {
        width: parent.width
        wrapMode: Text.Wrap
        color: Theme.tokens.muted
        font.pixelSize: 13
    }

    Column {
        anchors { top: bar.bottom; left: parent.left; right: parent.right; margins: 18 }
        spacing: 12

        Note { english: "Only for this :Handle. Nothing tells them you changed it." }
        VelkaniSwitchTile {
            objectName: "presence-online"
            width: parent.width
            sidePadding: 0
            icon: controller.onlineValue ? "visibility" : "visibility_off"
            title: "Show when I’m online"
            subtitle: controller.onlineSubtitle
            value: controller.onlineValue
            enabled: controller.onlineEnabled
            onChanged: value => controller.setOnlineShown(value)
        }
        VelkaniSwitchTile {
            objectName: "presence-last-seen"
            width: parent.width
            sidePadding: 0
            icon: "schedule"
            title: "Show my last seen"
            subtitle: controller.lastSeenSubtitle
            value: controller.lastSeenValue
            enabled: controller.lastSeenEnabled
            onChanged: value => controller.setLastSeenShown(value)
        }
        Note { english: "It works both ways: whatever you hide from them, you stop seeing of theirs." }
    }
}
