import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// After an identity restore: the way to the user's chats, the backups found
// by themselves on Velkani Cloud and at the places, newest first. There is
// no way back; a restored backup ends on "Continue to my chats", and
// "Start fresh without a backup" asks first; both land on the home.
Rectangle {
    id: page

    objectName: "restore-backup"
    color: Theme.tokens.page

    // The home is the root's first screen once the offer is dropped.
    RestoreBackupController {
        id: controller
        onFinished: if (page.StackView.view && page.StackView.view.depth > 1) page.StackView.view.pop(null)
    }

    RestoreSearchController {
        id: search
    }
    // After the first frame.
    Timer { interval: 0; running: true; onTriggered: search.lookEverywhere() }

    function startFresh() {
        const route = Sheets.confirm(page, {
            title: "Start without a backup?",
            icon: "add",
            confirmLabel: "Start fresh",
            body: L.Lang.translate("Your identity and your :Handle are back. Your chat list starts empty; you can still restore a backup later from Settings \u2192 Back-Up & Storage \u2192 Back-up & Restore.", L.Lang.revision)
        })
        route.objectName = "restore-fresh-confirm"
        route.finished.connect(confirmed => {
            if (confirmed === true)
                controller.startFresh()
        })
    }

    Text {
        id: title
        anchors { top: parent.top; left: parent.left; topMargin: 18; leftMargin: 20 }
        text: L.Lang.translate("Bring your chats back", L.Lang.revision)
        color: Theme.tokens.ink
        font.pixelSize: 18
        font.bold: true
    }

    Column {
        anchors { top: title.bottom; topMargin: 20 }
        width: Math.min(parent.width - 40, 560)
        x: (parent.width - width) / 2
        spacing: 16

        Rectangle {
            objectName: "restore-intro"
            width: parent.width
            height: intro.implicitHeight + 32
            radius: 16
            color: Theme.tokens.surface
            border.width: 1
            border.color: Theme.tokens.divider
            Row {
                id: intro
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 14
                Rectangle {
                    width: 44
                    height: 44
                    radius: 22
                    color: Theme.tokens.brand
                    KitIcon { anchors.centerIn: parent; name: "archive"; size: 22; color: Theme.tokens.onBrand }
                }
                L.Text {
                    width: parent.width - 58
                    english: "Your identity is back. Now your chats: Velkani looks for your backups by itself on Velkani Cloud. Choose one, or look somewhere else below."
                    wrapMode: Text.Wrap
                    lineHeight: 1.3
                    font.pixelSize: 14
                    color: Theme.tokens.ink
                }
            }
        }
        Column {
            objectName: "restore-progress"
            visible: search.busy
            width: parent.width
            spacing: 6
            L.Text { english: search.status; untranslated: true; font.pixelSize: 14; color: Theme.tokens.ink }
            ProgressBar {
                width: parent.width
                indeterminate: search.progress < 0
                value: Math.max(0, search.progress)
            }
            L.Text { english: "Keep Velkani open until it finishes."; font.pixelSize: 12; color: Theme.tokens.muted }
        }
        L.Text {
            objectName: "restore-error"
            visible: search.error !== ""
            width: parent.width
            english: search.error
            untranslated: true
            wrapMode: Text.Wrap
            color: Theme.tokens.danger
        }
        Repeater {
            model: search.done === "" ? search.found : []
            delegate: PanelRow {
                required property var modelData
                objectName: "restore-found-" + modelData.key
                icon: modelData.icon
                title: modelData.when
                subtitle: modelData.line
                tappable: !search.busy
                onTapped: search.restore(page, modelData.key)
            }
        }
        L.Text {
            objectName: "restore-none"
            visible: !search.searching && search.found.length === 0
            width: parent.width
            english: "No backup found yet in the places Velkani can look by itself."
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.tokens.muted
        }
        Repeater {
            model: search.done === "" ? search.messages : []
            delegate: L.Text {
                required property string modelData
                objectName: "restore-message"
                width: parent ? parent.width : 0
                english: modelData
                untranslated: true
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.tokens.muted
            }
        }
        L.Text {
            objectName: "restore-done"
            visible: search.done !== ""
            width: parent.width
            english: search.done
            untranslated: true
            wrapMode: Text.Wrap
            font.pixelSize: 17
            font.bold: true
            color: Theme.tokens.ink
        }
        VelkaniButton {
            objectName: "restore-continue"
            visible: search.done !== ""
            width: parent.width
            label: "Continue to my chats"
            enabled: !controller.busy
            onClicked: controller.continueToChats()
        }
        VelkaniButton {
            objectName: "restore-fresh"
            visible: search.done === ""
            width: parent.width
            kind: "secondary"
            label: "Start fresh without a backup"
            enabled: !controller.busy && !search.busy
            onClicked: page.startFresh()
        }
    }
}
