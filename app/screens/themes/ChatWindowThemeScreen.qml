import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The chat window editor: the live chat preview, the two bubble sides
// (each opening its bubble editor), the chat background, the buttons and
// the wallpaper, and the way back to the theme's own chat.
SettingsPageFrame {
    id: page

    objectName: "chat-window-theme"
    title: "Chat window"

    ChatWindowThemeController { id: editor }

    // The bubble editor of one side in a sheet; the sheet follows the state.
    function openBubbleEditor(mine) {
        return Sheets.showSheet(page, mine ? sentEditor : receivedEditor, mine ? "Sent message" : "Received message")
    }
    Component { id: sentEditor; BubbleEditor { mine: true } }
    Component { id: receivedEditor; BubbleEditor { mine: false } }

    ChatSkinPreview { width: parent.width }

    ThemeHeading {
        text: "Make it yours"
        line: "Tap a swatch to choose a colour. Text on it is chosen for you, so a message can never disappear into its bubble."
    }

    ListPanel {
        width: parent.width

        Repeater {
            model: editor.bubbles

            PanelRow {
                required property var modelData

                objectName: "bubble-row-" + modelData.side
                width: parent ? parent.width : 0
                icon: modelData.icon
                title: modelData.title
                subtitle: "Bubble, text, time, :Handle name and reply"
                tappable: true
                trailing: Component {
                    Rectangle {
                        objectName: "bubble-sample"
                        width: 44
                        height: 30
                        radius: 10
                        color: modelData.fill
                        border.width: 1
                        border.color: KitTokens.tokens.divider
                        Text {
                            anchors.centerIn: parent
                            text: "Aa"
                            color: modelData.ink
                            font.pixelSize: 13
                            font.weight: Font.Black
                        }
                    }
                }
                onTapped: page.openBubbleEditor(modelData.mine)
            }
        }

        SwatchRow {
            width: parent.width
            label: "Chat background"
            icon: "wallpaper"
            code: editor.backgroundCode
            fallback: editor.backgroundFallback
            onPicked: chosen => editor.setBackground(chosen)
        }
        SwatchRow {
            width: parent.width
            label: "Buttons"
            icon: "smart_button"
            code: editor.buttonCode
            fallback: editor.buttonFallback
            onPicked: chosen => editor.setButton(chosen)
        }
        WallpaperRow {
            width: parent.width
            subtitle: editor.wallpaperSubtitle
            picture: editor.swatchPicture
            pattern: editor.swatchWallpaper
            backdrop: editor.backdrop
            onWallpaperPicked: name => editor.setWallpaper(name)
            onPicturePicked: path => editor.setPicture(path)
        }
    }

    Item { width: 1; height: 8 }

    ThemeResetButton {
        objectName: "chat-skin-reset"
        label: "Back to the theme's own chat"
        enabled: editor.canReset
        onClicked: editor.reset()
    }
}
