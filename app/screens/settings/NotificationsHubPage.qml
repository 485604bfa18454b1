import QtQuick
import Velkani.Kit
import Velkani.Screens

// The Notifications hub: whether messages and calls can reach this computer,
// then what notifications show, in one panel.
SettingsPageFrame {
    objectName: "settings-hub.notifications"
    title: "Notifications"

    ListPanel {
        width: parent.width
        DeliveryHealthCard { width: parent.width }
        NotificationsCard { width: parent.width }
    }
}
