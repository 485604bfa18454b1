import QtQuick
import Velkani.Theme
import Velkani.Kit

// Data cards in the colours a user may pick, tinted, beside one without a
// colour, for screenshots in the light and the dark theme.
Rectangle {
    id: gallery

    width: 760
    height: 520
    color: Theme.tokens.page

    component DataCard: CardTint {
        id: tint

        property string title
        property string detail

        SurfaceCard {
            width: 220
            height: 132
            fill: KitTokens.tokens.surface

            Column {
                width: parent.width
                spacing: 6

                Row {
                    spacing: 8
                    KitIcon { name: "lock"; size: 18; color: KitTokens.tokens.green }
                    Text { text: tint.title; color: KitTokens.tokens.ink; font.pixelSize: 15; font.bold: true }
                }
                Text { text: tint.detail; color: KitTokens.tokens.ink2; font.pixelSize: 13 }
                Text {
                    text: tint.tinted ? "on " + tint.colour : "no colour"
                    color: KitTokens.tokens.muted
                    font.pixelSize: 12
                }
                Rectangle {
                    width: parent.width
                    height: 26
                    radius: 6
                    color: KitTokens.tokens.surface2
                    border.color: KitTokens.tokens.border
                    Text {
                        anchors.centerIn: parent
                        text: "Rename · Forward · Share"
                        color: KitTokens.tokens.ink
                        font.pixelSize: 12
                    }
                }
            }
        }
    }

    Grid {
        x: 24
        y: 24
        columns: 3
        spacing: 18

        DataCard { title: "Voice note"; detail: "0:42 · today" }
        DataCard { colour: "#fff59d"; title: "Voice note"; detail: "1:05 · yesterday" }
        DataCard { colour: "#1e3a8a"; title: "Ping"; detail: "Ana · 09:14" }
        DataCard { colour: "#984059"; title: "Link"; detail: "example.org · Monday" }
        DataCard { colour: "#6748ba"; title: "Link"; detail: "docs.example · 3 links" }
        DataCard { colour: "#000000"; title: "Ping"; detail: "custom black" }
    }
}
