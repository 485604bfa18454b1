import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The update layer. Covering the window (the relay demanded the upgrade) it
// is a gate that cannot be left and leads to the new build, with the
// pending build's release notes; along the top it announces a newer build
// and the app stays usable.
Item {
    id: screen

    // The layer covers the window, which on this host only a relay demand does.
    property bool covering: true

    objectName: "update-screen"
    implicitHeight: covering ? 0 : band.implicitHeight

    UpdateScreenController {
        id: updater
        relay: screen.covering
    }

    BrandGate {
        objectName: "update-gate"
        visible: screen.covering
        anchors.fill: parent
        mascot: "party"
        title: "Update required"
        text: updater.bodyText
        actionLabel: updater.buttonLabel
        busy: updater.busy
        progress: updater.progressValue
        progressCaption: updater.progressCaption
        footnote: "Your messages and identity stay safe on this device."
        extra: updater.notes.build !== undefined ? notesCard : null
        onAction: updater.press()
    }

    Component {
        id: notesCard
        ReleaseNotesCard { notes: updater.notes }
    }

    Rectangle {
        id: band
        objectName: "update-band"
        visible: !screen.covering
        width: parent.width
        implicitHeight: 64
        height: implicitHeight
        color: Theme.tokens.surface
        border.width: 1
        border.color: Theme.tokens.border

        KitIcon {
            id: bandIcon
            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
            name: "refresh"
            size: 20
            color: Theme.tokens.brand
        }
        L.Text {
            objectName: "update-band.text"
            anchors {
                left: bandIcon.right; leftMargin: 10; right: bandButton.left; rightMargin: 12
                verticalCenter: parent.verticalCenter
            }
            english: updater.phase === "failed" ? updater.bodyText : updater.announcement
            untranslated: updater.phase !== "failed"
            elide: Text.ElideRight
            color: Theme.tokens.ink
            font.pixelSize: 14
        }
        VelkaniButton {
            id: bandButton
            objectName: "update-band.open"
            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
            kind: "secondary"
            label: updater.buttonLabel
            onClicked: updater.press()
        }
    }
}
