import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The colours of one group of surfaces on top of the theme: the group's
// preview, a swatch row per part, the border switch of menus and pop-ups,
// and the way back to the theme's own colours. Everything is stored at once.
SettingsPageFrame {
    id: page

    // "menus", "popups", "settings", "notices" or "search".
    property string group: "menus"

    objectName: "surface-theme." + group
    title: editor.title

    SurfaceThemeController {
        id: editor
        group: page.group
    }

    SurfacePreview {
        width: parent.width
        group: page.group
        ringColour: editor.ringColour
    }

    Item { width: 1; height: 16 }

    ListPanel {
        width: parent.width

        Repeater {
            model: editor.rows

            SwatchRow {
                required property var modelData

                width: parent ? parent.width : 0
                label: modelData.label
                icon: modelData.icon
                code: modelData.code
                fallback: modelData.fallback
                defaultLabel: modelData.defaultLabel
                warning: modelData.warning
                onPicked: chosen => editor.setCode(modelData.part, chosen)
            }
        }

        PanelRow {
            objectName: "surface-edge-" + page.group
            visible: editor.hasEdge
            icon: "crop_square"
            title: "Border"
            subtitle: editor.edgeOn ? "On · the colour above" : "Off · no border"
            tappable: true
            trailing: Component { OnOffBadge { on: editor.edgeOn } }
            onTapped: editor.flipEdge()
        }
    }

    Item { width: 1; height: 8 }

    ThemeResetButton {
        objectName: "surface-reset-" + page.group
        label: "Back to the theme's own"
        onClicked: editor.reset()
    }
}
