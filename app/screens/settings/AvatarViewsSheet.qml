import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Seen by": who opened my picture full-screen, newest first, as it stood
// when the sheet opened.
Column {
    id: sheet

    objectName: "avatar-views-sheet"
    width: parent ? parent.width : 420
    padding: 20
    spacing: 8

    ProfilePictureController { id: picture }
    readonly property var rows: picture.viewers()

    GradientText {
        text: L.Lang.translate("Seen by", L.Lang.revision)
        font.pixelSize: 17
        font.weight: Font.ExtraBold
    }
    L.Text {
        objectName: "avatar-views-none"
        visible: sheet.rows.length === 0
        topPadding: 20
        bottomPadding: 20
        width: sheet.width - 40
        wrapMode: Text.Wrap
        english: "No one has opened your profile picture full-screen yet."
        color: Theme.tokens.muted
    }
    Repeater {
        model: sheet.rows
        Row {
            required property var modelData
            objectName: "avatar-viewer"
            width: sheet.width - 40
            spacing: 12
            InitialsAvatar {
                size: 38
                name: modelData.initials
                avatarPath: modelData.avatarPath
                accountId: modelData.accountId
            }
            L.Text {
                objectName: "avatar-viewer-name"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 38 - 24 - ago.width
                english: modelData.name
                untranslated: true
                elide: Text.ElideRight
                font.weight: Font.DemiBold
                color: Theme.tokens.ink
            }
            Text {
                id: ago
                objectName: "avatar-viewer-ago"
                anchors.verticalCenter: parent.verticalCenter
                text: modelData.ago
                font.pixelSize: 12
                color: Theme.tokens.muted
            }
        }
    }
}
