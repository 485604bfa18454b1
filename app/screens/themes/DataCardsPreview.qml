import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The three Data tab cards as the tab draws them, each in its kind's colour
// (or the theme's own), re-coloured as the choices change.
Rectangle {
    id: preview

    // The editor's rows: {kind, colour (invalid: none)}.
    property var rows: []
    readonly property var samples: ({
        voice: { icon: "mic", title: "Voice note", subtitle: "0:42 · 84 KB", untranslated: false },
        pings: { icon: "notifications", title: "Ping", subtitle: "Tomorrow · 9:00 AM", untranslated: false },
        links: { icon: "link", title: "velkani.example", subtitle: "Sent to :Saved", untranslated: true }
    })

    objectName: "data-cards-preview"
    width: parent ? parent.width : 400
    height: cards.implicitHeight + 24
    radius: 10
    color: Theme.tokens.page
    border.width: 1
    border.color: Theme.tokens.divider

    Column {
        id: cards
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 8

        Repeater {
            model: preview.rows

            CardTint {
                id: tint
                required property var modelData
                readonly property var sample: preview.samples[modelData.kind]

                objectName: "data-card-preview-" + modelData.kind
                width: cards.width
                colour: modelData.colour.valid ? modelData.colour : undefined

                SurfaceCard {
                    width: tint.width
                    padding: 10
                    border.width: 0
                    fill: tint.tinted ? tint.colour : "transparent"

                    Row {
                        x: 4
                        spacing: 12

                        GradientIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: tint.sample.icon
                            size: 20
                        }
                        Column {
                            spacing: 2
                            L.Text {
                                english: tint.sample.title
                                untranslated: tint.sample.untranslated
                                maximumLineCount: 1
                                color: tint.tokens.ink
                                font.pixelSize: 14
                                font.weight: Font.Bold
                            }
                            L.Text {
                                english: tint.sample.subtitle
                                maximumLineCount: 1
                                color: tint.tokens.muted
                                font.pixelSize: Math.round(11.5)
                            }
                        }
                    }
                }
            }
        }
    }
}
