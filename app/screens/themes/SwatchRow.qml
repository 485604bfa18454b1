import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// One colour the theme editor lets the user choose, shared by every editor.
// The editor sets:
//   label         the part's name: the row's title, the palette's title and
//                 part of the keys ("swatch-<label>", "palette-<label>-…")
//   icon          the row's icon
//   code          the stored colour code, or null for the theme's own
//   fallback      the colour in effect while the code is null
//   defaultLabel  the subtitle while the code is null ("The theme's own")
//   warning       a contrast warning; when set it replaces the subtitle
// and stores the code `picked(code)` hands it (null: the theme's own). The
// row keeps nothing: the editor rebuilds it from what it stored. Dismissing
// the palette picks nothing.
PanelRow {
    id: row

    property string label
    property var code: null
    property color fallback: "transparent"
    property string defaultLabel: "The theme's own"
    property string warning

    signal picked(var code)

    objectName: "swatch-row-" + label
    title: label
    subtitle: warning !== "" ? warning : code === null || code === undefined ? defaultLabel : "Your choice"
    tappable: true
    trailing: Component {
        SwatchButton {
            objectName: "swatch-" + row.label
            swatch: ColourCodes.colourOf(row.code, row.fallback)
            // The row's own tap handler takes taps on the button too.
            label: "Choose the " + row.label + " colour"
        }
    }
    onTapped: openPalette()

    function openPalette() {
        const route = Sheets.showSheet(row, palette, row.label)
        if (!route)
            return
        route.finished.connect(pick => {
            if (pick && typeof pick === "object" && "code" in pick)
                row.picked(pick.code)
        })
    }

    Component {
        id: palette
        PaletteSheet {
            title: row.label
            code: row.code
            fallback: row.fallback
        }
    }
}
