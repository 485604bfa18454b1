import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The theme editor's hub: the live chat preview, the nine themes, the doors
// to the editors of each part of the app, and the reset to the default.
SettingsPageFrame {
    id: page

    objectName: "custom-themes"
    title: "Custom Themes"

    CustomThemesController { id: hub }

    // The editor behind the door `id`, pushed as a page of this navigator.
    function openDoor(id) {
        if (id === "chat")
            page.openNamed("ChatWindowThemeScreen")
        else if (id === "data-cards")
            page.openFile("themes/DataCardsThemeScreen.qml")
        else
            page.openFile("themes/SurfaceThemeScreen.qml", { group: id })
    }

    ChatSkinPreview { width: parent.width }

    ThemeHeading {
        objectName: "themes-heading"
        text: "Themes"
        line: hub.lookLine
    }

    // Three tiles to a row, left-aligned, 10 px apart both ways.
    Flow {
        id: grid
        objectName: "theme-grid"
        readonly property real tileWidth: hub.tileWidth(parent.width)
        width: tileWidth * 3 + 20
        spacing: 10

        Repeater {
            model: hub.tiles
            ThemeTile {
                required property var modelData
                theme: modelData
                tileWidth: grid.tileWidth
                onTapped: hub.setTheme(modelData.id)
            }
        }
    }

    ThemeHeading {
        text: "Make it yours"
        line: "Colour each part of the app your way, on top of the theme. Text on a colour you choose is picked for you to stay readable, unless you choose the text colour too."
    }

    ListPanel {
        width: parent.width

        Repeater {
            model: hub.doors
            PanelRow {
                required property var modelData
                objectName: "theme-menu-" + modelData.id
                width: parent ? parent.width : 0
                icon: modelData.icon
                title: modelData.title
                subtitle: modelData.subtitle
                tappable: true
                onTapped: page.openDoor(modelData.id)
            }
        }
    }

    Item { width: 1; height: 8 }

    ThemeResetButton {
        objectName: "skin-reset"
        label: "Reset to Velkani Default Theme"
        onClicked: hub.reset(page)
    }
}
