import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The wallpaper sheet: what is in use, the theme's own and the ten patterns
// as cards with sample bubbles, and a picture of one's own from the
// computer or from the chats. Closes with {wallpaper: null} (the theme's
// own), {wallpaper: name} or {picture: path}.
SheetScroll {
    id: sheet

    objectName: "wallpaper-sheet"
    width: parent ? parent.width : 420

    readonly property real inner: width - 40

    WallpaperSheetController {
        id: picker
        onKept: path => sheet.finish({ picture: path })
    }

    function finish(result) {
        const route = KitScopes.routeOf(sheet)
        if (route)
            route.finish(result)
    }

    Column {
        x: 20
        width: sheet.inner
        bottomPadding: 20
        spacing: 14

        L.Text {
            objectName: "wallpaper-in-use"
            width: sheet.inner
            english: picker.inUse
            wrapMode: Text.Wrap
            color: KitTokens.tokens.muted
            font.pixelSize: 13
        }

        Grid {
            id: grid
            objectName: "wallpaper-grid"
            readonly property real cardWidth: picker.cardWidthFor(sheet.inner)
            columns: picker.columnsFor(sheet.inner)
            columnSpacing: 12
            rowSpacing: 14

            Repeater {
                model: picker.cards

                Column {
                    id: card

                    required property var modelData

                    width: grid.cardWidth
                    spacing: 6

                    Rectangle {
                        objectName: "wallpaper-" + card.modelData.key
                        readonly property bool chosen: card.modelData.chosen
                        width: grid.cardWidth
                        height: grid.cardWidth * 4 / 3
                        radius: 12
                        clip: true
                        color: picker.backdrop
                        border.width: chosen ? 2.5 : 1
                        border.color: chosen ? Theme.tokens.brand : KitTokens.tokens.divider
                        Accessible.role: Accessible.Button
                        Accessible.name: L.Lang.translate(card.modelData.accessible, L.Lang.revision)
                        Accessible.selected: chosen

                        ChatBackdrop {
                            anchors.fill: parent
                            anchors.margins: 1
                            background: picker.backdrop
                            wallpaper: card.modelData.wallpaper
                            patternOpacity: 0.16
                        }

                        Column {
                            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 8 }
                            spacing: 5
                            Rectangle { width: parent.width * 0.52; height: 12; radius: 6; color: Theme.tokens.inBubble }
                            Rectangle {
                                anchors.right: parent.right
                                width: parent.width * 0.44; height: 12; radius: 6; color: Theme.tokens.outA
                            }
                            Rectangle { width: parent.width * 0.34; height: 12; radius: 6; color: Theme.tokens.inBubble }
                        }

                        Rectangle {
                            objectName: "wallpaper-chosen"
                            visible: parent.chosen
                            anchors { top: parent.top; right: parent.right; margins: 6 }
                            width: 22
                            height: 22
                            radius: 11
                            color: Theme.tokens.brand
                            KitIcon {
                                anchors.centerIn: parent
                                name: "check"
                                size: 14
                                color: Theme.tokens.onBrand
                            }
                        }

                        TapHandler {
                            onTapped: sheet.finish({ wallpaper: card.modelData.key === "theme" ? null : card.modelData.key })
                        }
                    }

                    L.Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        english: card.modelData.label
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: card.modelData.chosen ? KitTokens.tokens.ink : KitTokens.tokens.ink2
                        font.pixelSize: Math.round(12.5)
                        font.weight: card.modelData.chosen ? Font.Bold : Font.Normal
                    }
                }
            }
        }

        L.Text {
            width: sheet.inner
            topPadding: 6
            english: "A picture of your own"
            color: KitTokens.tokens.ink
            font.pixelSize: 15
            font.weight: Font.Bold
        }

        Row {
            spacing: 10

            VelkaniButton {
                objectName: "wallpaper-gallery"
                width: (sheet.inner - 10) / 2
                kind: "secondary"
                icon: "photo_library"
                label: "From the gallery"
                onClicked: picker.fromGallery(sheet)
            }
            VelkaniButton {
                objectName: "wallpaper-media"
                width: (sheet.inner - 10) / 2
                kind: "secondary"
                icon: "perm_media"
                label: "From Velkani · Data"
                onClicked: picker.fromMedia(sheet)
            }
        }
    }
}
