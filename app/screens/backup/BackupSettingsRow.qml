import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens

// The settings' way to the Back-up & Restore screen.
PanelRow {
    id: row

    objectName: "settings.backup-restore"
    icon: "backup"
    title: "Back-up & Restore"
    subtitle: "Where your sealed backups go, and bringing one back"
    tappable: true
    onTapped: HomeRoutes.pushPage(row, "BackupScreen")
}
