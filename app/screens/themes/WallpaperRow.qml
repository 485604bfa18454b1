import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The chat window's wallpaper row: what the chats show, with a swatch of it
// (the picture, else the pattern on the backdrop). It opens the wallpaper
// sheet and hands on what was taken there: `wallpaperPicked(null)` for the
// theme's own, `wallpaperPicked(name)` for a pattern, `picturePicked(path)`
// for a picture just kept. Dismissing the sheet hands on nothing.
PanelRow {
    id: row

    property string picture
    property string pattern
    property color backdrop

    signal wallpaperPicked(var name)
    signal picturePicked(string path)

    objectName: "wallpaper-row"
    icon: "texture"
    title: "Wallpaper"
    tappable: true
    trailing: Component {
        Rectangle {
            objectName: "swatch-Wallpaper"
            width: 68
            height: 36
            radius: 10
            color: KitTokens.tokens.surface2
            border.width: 1.25
            border.color: Theme.chrome.inputEdge
            Accessible.role: Accessible.Button
            Accessible.name: L.Lang.translate("Choose the wallpaper", L.Lang.revision)

            Rectangle {
                x: 6
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                radius: 6
                clip: true
                color: row.backdrop
                border.width: 1
                border.color: KitTokens.tokens.divider

                ChatBackdrop {
                    objectName: "wallpaper-swatch-backdrop"
                    anchors.fill: parent
                    anchors.margins: 1
                    background: row.backdrop
                    wallpaper: row.pattern
                    image: row.picture
                    patternOpacity: 0.07
                }
            }

            KitIcon {
                anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                name: "image"
                size: 19
                color: KitTokens.tokens.brand
            }
        }
    }
    onTapped: open()

    function open() {
        const route = Sheets.showSheet(row, sheet, "Wallpaper")
        if (!route)
            return
        route.finished.connect(result => {
            if (!result || typeof result !== "object")
                return
            if ("picture" in result)
                row.picturePicked(result.picture)
            else if ("wallpaper" in result)
                row.wallpaperPicked(result.wallpaper)
        })
    }

    Component {
        id: sheet
        WallpaperSheet {}
    }
}
