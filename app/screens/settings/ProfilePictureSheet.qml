import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// My picture's sheet: the privacy line, then viewing, picking (a photo, a
// file or from Data), who saw it and removing it. Every row closes the
// sheet first; the page that opened it (`owner`) runs the pickers and the
// picture's flows, as they outlive the sheet.
Column {
    id: sheet

    property Item owner

    objectName: "profile-picture-sheet"
    width: parent ? parent.width : 420
    bottomPadding: 12

    ProfilePictureController { id: picture }

    function close() {
        const route = KitScopes.routeOf(sheet)
        if (route)
            route.finish(true)
    }
    // Closes the sheet, then runs `action` on the owner once the sheet has
    // gone; the sheet and what it holds are gone by then, so the owner is
    // taken first and the action reaches only it.
    function closeThen(action) {
        const page = sheet.owner
        close()
        Qt.callLater(() => action(page))
    }

    Item { width: 1; height: 8 }
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 40
        height: 4
        radius: 2
        color: Theme.tokens.border
    }
    Item { width: 1; height: 8 }
    Row {
        x: 20
        width: sheet.width - 40
        spacing: 8
        KitIcon { name: "lock"; size: 16; color: Theme.tokens.green }
        L.Text {
            width: parent.width - 24
            english: "Your picture is shared only with your :Handles, end-to-end encrypted. The relay never sees it."
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.tokens.ink2
        }
    }
    Column {
        x: 16
        width: sheet.width - 32

        PanelRow {
            objectName: "avatar-view-mine"
            visible: picture.hasPicture
            icon: "open_in_new"
            title: "View my avatar"
            tappable: true
            onTapped: sheet.closeThen(page => page.pictureFlows.viewMine(page))
        }
        PanelRow {
            objectName: "avatar-choose"
            icon: "person"
            title: picture.hasPicture ? "Change photo" : "Choose photo"
            tappable: true
            onTapped: sheet.closeThen(page => page.pickPhoto(true))
        }
        PanelRow {
            objectName: "avatar-browse"
            icon: "folder"
            title: "Browse files"
            tappable: true
            onTapped: sheet.closeThen(page => page.pickPhoto(false))
        }
        PanelRow {
            objectName: "avatar-from-data"
            icon: "cloud"
            title: "From Velkani \u00b7 Data"
            tappable: true
            onTapped: sheet.closeThen(page => page.pictureFlows.useFromData(page))
        }
        PanelRow {
            objectName: "avatar-seen-by"
            visible: picture.hasPicture
            icon: "visibility"
            title: picture.seenBy
            tappable: true
            onTapped: sheet.closeThen(page => page.showAvatarViews())
        }
        PanelRow {
            objectName: "avatar-remove"
            visible: picture.hasPicture
            icon: "delete"
            accent: Theme.tokens.danger
            title: "Remove photo"
            tappable: true
            onTapped: sheet.closeThen(page => page.pictureFlows.remove(page))
        }
    }
}
