import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The palette of a swatch row: the theme's own colour, the 24 presets and a
// colour of the user's own. A tap on a swatch or on "Use #RRGGBB" closes the
// sheet with {code: n} (code null for the theme's own); a mixed colour is
// always a user code, also when it equals a preset.
Column {
    id: sheet

    property string title
    property var code: null
    property color fallback: "transparent"
    // The colour of the own-colour picker: the current code's, else the fallback.
    property color own: ColourCodes.colourOf(code, fallback)

    objectName: "palette-sheet"
    width: parent ? parent.width : 360
    leftPadding: 20
    rightPadding: 20
    bottomPadding: 20
    spacing: 14

    readonly property real inner: width - leftPadding - rightPadding
    readonly property var swatches: [null].concat(ColourCodes.presets)

    function pick(code) {
        const route = KitScopes.routeOf(sheet)
        if (route)
            route.finish({ code: code })
    }

    L.Text {
        width: sheet.inner
        english: "The first swatch is the theme's own colour."
        wrapMode: Text.Wrap
        color: KitTokens.tokens.muted
        font.pixelSize: 13
    }

    Flow {
        width: sheet.inner
        spacing: 10

        Repeater {
            model: sheet.swatches

            Rectangle {
                id: swatch

                required property var modelData
                readonly property bool theme: modelData === null
                readonly property bool chosen: ColourCodes.same(modelData, sheet.code)
                readonly property color ink: ColourCodes.inkOn(color)

                objectName: "palette-" + sheet.title + "-" + (theme ? "theme" : modelData)
                width: 44
                height: 44
                radius: 22
                color: theme ? sheet.fallback : ColourCodes.colourOf(modelData, sheet.fallback)
                border.width: chosen ? 3 : 1
                border.color: chosen ? Theme.chrome.edge : KitTokens.tokens.divider

                KitIcon {
                    visible: swatch.theme || swatch.chosen
                    anchors.centerIn: parent
                    name: swatch.theme ? "auto_awesome" : "check"
                    size: swatch.theme ? 18 : 20
                    color: swatch.ink
                }

                TapHandler { onTapped: sheet.pick(swatch.modelData) }
            }
        }
    }

    L.Text {
        width: sheet.inner
        topPadding: 6
        english: "Your own colour"
        color: KitTokens.tokens.ink
        font.pixelSize: 15
        font.weight: Font.Bold
    }
    L.Text {
        width: sheet.inner
        english: "Slide along the bars, or type a hex code."
        wrapMode: Text.Wrap
        color: KitTokens.tokens.muted
        font.pixelSize: 13
    }

    VelkaniColourPicker {
        width: sheet.inner
        colour: sheet.own
        onChanged: chosen => sheet.own = chosen
    }

    VelkaniButton {
        objectName: "palette-" + sheet.title + "-own"
        width: sheet.inner
        icon: "colorize"
        label: "Use " + ColourCodes.hex(sheet.own)
        onClicked: sheet.pick(ColourCodes.custom(sheet.own))
    }
}
