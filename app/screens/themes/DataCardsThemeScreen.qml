import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// A colour of its own for each kind of Data tab card, with the cards'
// preview and the way back to the theme's own colours.
SettingsPageFrame {
    id: page

    objectName: "data-cards-theme"
    title: "Data tab cards"

    DataCardsThemeController { id: editor }

    DataCardsPreview {
        width: parent.width
        rows: editor.rows
    }

    Item { width: 1; height: 16 }

    ListPanel {
        width: parent.width

        Repeater {
            model: editor.rows

            SwatchRow {
                required property var modelData

                objectName: "data-card-colour-" + modelData.kind
                width: parent ? parent.width : 0
                label: modelData.label
                icon: modelData.icon
                code: modelData.code
                fallback: Theme.tokens.surface
                defaultLabel: "The theme's own"
                onPicked: chosen => editor.setColour(modelData.kind, chosen)
            }
        }
    }

    Item { width: 1; height: 8 }

    ThemeResetButton {
        objectName: "data-cards-reset"
        label: "Back to the theme's own"
        onClicked: editor.reset()
    }
}
