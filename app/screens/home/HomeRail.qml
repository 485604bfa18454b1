import QtQuick
import Velkani.Theme
import Velkani.Kit
import Velkani.Screens

// The desktop's navigation rail: the five tabs from the top, the account
// switcher at the foot. Its items carry dots only, never the Echo count.
Rectangle {
    id: rail

    property int tab
    property HomeTabMarks marks

    signal selected(int index)

    objectName: "home-rail"
    implicitWidth: 78
    color: Qt.rgba(Theme.tokens.surface.r, Theme.tokens.surface.g, Theme.tokens.surface.b, 0.96)

    Column {
        anchors { top: parent.top; left: parent.left; right: parent.right }

        HomeNavItem {
            index: 0
            width: rail.width
            rail: true
            selected: rail.tab === 0
            onTapped: rail.selected(0)
        }
        HomeNavItem {
            index: 1
            width: rail.width
            rail: true
            selected: rail.tab === 1
            dot: rail.marks !== null && rail.marks.callsDot
            onTapped: rail.selected(1)
        }
        HomeNavItem {
            index: 2
            width: rail.width
            rail: true
            selected: rail.tab === 2
            onTapped: rail.selected(2)
        }
        HomeNavItem {
            index: 3
            width: rail.width
            rail: true
            selected: rail.tab === 3
            onTapped: rail.selected(3)
        }
        HomeNavItem {
            index: 4
            width: rail.width
            rail: true
            selected: rail.tab === 4
            dot: rail.marks !== null && rail.marks.settingsDot
            onTapped: rail.selected(4)
        }
    }

    AccountSwitcher {
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 12 }
        logoSize: 32
    }
}
