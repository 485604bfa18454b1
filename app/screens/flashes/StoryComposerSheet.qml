import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "New Flash": a line of text, photos and videos or one audio file from the
// computer, and the way to the Flashbacks. Chosen content closes the sheet
// before it posts.
Column {
    id: body

    objectName: "flash-composer"
    width: parent ? parent.width : 420
    padding: 20
    spacing: 14

    function close() {
        const route = KitScopes.routeOf(body)
        if (route)
            route.finish(true)
    }

    StoryComposerController {
        id: composer
        sheet: body
    }

    Row {
        spacing: 12
        IconOrb { icon: "star"; diameter: 40 }
        L.Text {
            anchors.verticalCenter: parent.verticalCenter
            english: "New Flash"
            color: Theme.tokens.ink
            font.pixelSize: 17
            font.weight: Font.ExtraBold
        }
    }
    L.Text {
        width: body.width - 40
        wrapMode: Text.Wrap
        english: "Shared end-to-end encrypted with your :Handles only · their apps remove it after 24h"
        color: Theme.tokens.muted
        font.pixelSize: 13
    }
    PromptField {
        id: field
        objectName: "flash-composer-text"
        width: body.width - 40
        englishHint: "Say something…"
        maxLength: composer.maxChars
        maxLines: 3
    }
    Row {
        width: body.width - 40
        Repeater {
            model: [
                { key: "flash-pick-media", icon: "palette", label: "Photos & videos" },
                { key: "flash-pick-audio", icon: "phone", label: "Audio Flash" }
            ]
            Item {
                required property var modelData
                width: (body.width - 40) / 2
                height: 64
                Rectangle {
                    objectName: modelData.key
                    anchors.centerIn: parent
                    width: 58
                    height: 58
                    radius: 29
                    color: Theme.tokens.surface2
                    border.color: Qt.rgba(Theme.tokens.brand.r, Theme.tokens.brand.g, Theme.tokens.brand.b, 0.55)
                    KitIcon { anchors.centerIn: parent; name: modelData.icon; size: 26; color: Theme.tokens.brand }
                    ToolTip.visible: orbTap.containsMouse
                    ToolTip.text: L.Lang.translate(modelData.label, L.Lang.revision)
                    MouseArea {
                        id: orbTap
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: modelData.key === "flash-pick-media" ? mediaDialog.open() : audioDialog.open()
                    }
                }
            }
        }
    }
    VelkaniButtonBar {
        width: body.width - 40
        gap: 10
        VelkaniButton {
            objectName: "flash-it"
            label: "Flash it"
            icon: "arrow_forward"
            onClicked: {
                const text = field.text
                if (text.trim() === "")
                    return
                body.close()
                composer.flashText(text)
            }
        }
        VelkaniButton {
            objectName: "my-flashbacks"
            label: "My Flashbacks"
            kind: "secondary"
            onClicked: {
                composer.openFlashbacks()
                body.close()
            }
        }
    }

    FileDialog {
        id: mediaDialog
        title: L.Lang.translate("Flash photos or videos", L.Lang.revision)
        fileMode: FileDialog.OpenFiles
        nameFilters: [L.Lang.translate("Photos and videos", L.Lang.revision)
            + " (*.png *.jpg *.jpeg *.webp *.bmp *.gif *.heic *.mp4 *.mov *.m4v *.3gp *.mkv *.webm *.avi)"]
        onAccepted: {
            const files = selectedFiles
            if (files.length === 0)
                return
            body.close()
            composer.flashFiles(files)
        }
    }
    FileDialog {
        id: audioDialog
        title: L.Lang.translate("Audio Flash", L.Lang.revision)
        fileMode: FileDialog.OpenFile
        nameFilters: [L.Lang.translate("Audio files", L.Lang.revision) + " (*.m4a *.mp3 *.aac *.ogg *.opus *.wav *.flac)"]
        onAccepted: {
            const file = selectedFile
            body.close()
            composer.flashAudio(file)
        }
    }
}
