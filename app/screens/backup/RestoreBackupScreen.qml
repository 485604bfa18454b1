import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Dialogs
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// Restoring a backup: the backups found by themselves on Velkani Cloud and
// at every place, newest first, the other places to look, a backup file,
// and the done view once one is back. From Back-up & Restore it is an
// ordinary page; after an identity restore (`afterRestore`) the root shows
// it at every start until it is left by continuing to the chats or by
// starting fresh, and going back does nothing.
Rectangle {
    id: page

    property bool afterRestore: false
    // The navigator's depth under the page for adding a place while it is open, else 0.
    property int ownServerDepth: 0
    readonly property alias controller: search
    // On the root navigator the screen lies inside the first route's loader.
    readonly property StackView navigator: StackView.view ? StackView.view : parent ? parent.StackView.view : null

    objectName: "restore-backup-page"
    color: Theme.tokens.page
    focus: true

    RestoreSearchController {
        id: search
    }

    RestoreBackupController {
        id: finish
        // After an identity restore the home is the root's first screen once the offer is dropped.
        onFinished: {
            if (!page.navigator)
                return
            if (page.afterRestore)
                page.navigator.pop(null)
            else
                page.navigator.pop()
        }
    }

    // After the first frame.
    Timer { interval: 0; running: true; onTriggered: search.lookEverywhere() }

    // The page for adding a place, then a search of what was added once it closed.
    function ownServer() {
        if (!page.navigator || search.busy)
            return
        search.noteOwnServer()
        page.ownServerDepth = page.navigator.depth
        page.navigator.push(Qt.resolvedUrl("AddPlaceScreen.qml"))
    }
    Connections {
        target: page.ownServerDepth > 0 ? page.navigator : null
        function onDepthChanged() {
            if (page.navigator.depth > page.ownServerDepth)
                return
            page.ownServerDepth = 0
            search.lookInAdded()
        }
    }

    // The system's back: never after an identity restore, not while a restore runs.
    Keys.onBackPressed: event => {
        event.accepted = true
        if (!page.afterRestore && !search.busy && page.navigator)
            page.navigator.pop()
    }

    FileDialog {
        id: fileDialog
        fileMode: FileDialog.OpenFile
        onAccepted: search.fromFile(selectedFile)
    }

    function push(url, properties) {
        if (page.navigator && !search.busy)
            page.navigator.push(url, properties || {})
    }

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
                finish.startFresh()
        })
    }

    Column {
        id: bar
        width: parent.width

        VelkaniAppBar {
            width: parent.width
            navigator: page.afterRestore || search.busy ? null : page.navigator
            title: Component {
                L.Text {
                    english: page.afterRestore ? "Bring your chats back" : "Restore a backup"
                    color: Theme.tokens.ink
                    font.pixelSize: 18
                    font.weight: Font.ExtraBold
                }
            }
        }
    }

    Flickable {
        objectName: "restore-backup"
        visible: search.done === ""
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: footer.top }
        contentHeight: body.implicitHeight
        clip: true

        Column {
            id: body
            x: 20
            width: parent.width - 40
            topPadding: 8
            bottomPadding: 24
            spacing: 8

            GlassCard {
                objectName: "restore-intro"
                width: parent.width
                padding: 16
                Row {
                    width: parent.width
                    spacing: 14
                    IconOrb { id: badge; icon: "unarchive" }
                    L.Text {
                        width: parent.width - badge.width - 14
                        anchors.verticalCenter: parent.verticalCenter
                        english: page.afterRestore
                            ? L.Lang.translate("Your identity is back. Now your chats: Velkani looks for your backups by itself on Velkani Cloud. Choose one, or look somewhere else below.", L.Lang.revision)
                            : L.Lang.translate("A backup is added to what is on this ", L.Lang.revision)
                                + L.Lang.translate("device", L.Lang.revision)
                                + L.Lang.translate("; nothing here is deleted. Only backups made with your 12 words open here.", L.Lang.revision)
                        untranslated: true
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

            BackupLabel {
                objectName: "restore-found-label"
                english: search.searching ? "LOOKING FOR YOUR BACKUPS…" : "BACKUPS FOUND"
            }
            KitSpinner {
                visible: search.searching && search.found.length === 0
                anchors.horizontalCenter: parent.horizontalCenter
            }
            ListPanel {
                width: parent.width
                visible: search.found.length > 0
                Repeater {
                    model: search.found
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
                model: search.messages
                delegate: L.Text {
                    required property string modelData
                    objectName: "restore-message"
                    width: body.width
                    english: modelData
                    untranslated: true
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.tokens.muted
                }
            }

            BackupLabel { english: "LOOK SOMEWHERE ELSE" }
            ListPanel {
                width: parent.width
                PanelRow {
                    objectName: "restore-own"
                    icon: "dns"
                    title: "A folder or another place"
                    subtitle: "Your own server (SFTP, WebDAV, S3, FTPS), a folder or a synced drive"
                    tappable: !search.busy
                    onTapped: page.ownServer()
                }
                PanelRow {
                    objectName: "restore-file"
                    icon: "archive"
                    title: "A backup file"
                    subtitle: "A .velkani file you saved, or one you emailed to yourself"
                    tappable: !search.busy
                    onTapped: fileDialog.open()
                }
                PanelRow {
                    objectName: "restore-old-phone"
                    icon: "phone"
                    title: L.Lang.translate("My old ", L.Lang.revision) + L.Lang.translate("device", L.Lang.revision)
                    subtitle: "Still have it? It sends everything here directly, media included"
                    tappable: !search.busy
                    onTapped: page.push(Qt.resolvedUrl("../devices/TransferScreen.qml"), { sending: false })
                }
            }
        }
    }

    // Below the list, so the way on never scrolls out of reach.
    Item {
        id: footer
        visible: search.done === ""
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: visible ? bottomButton.height + 28 : 0

        VelkaniButton {
            id: bottomButton
            objectName: page.afterRestore ? "restore-fresh" : "restore-look-again"
            x: 20
            y: 8
            width: parent.width - 40
            kind: "secondary"
            label: page.afterRestore ? "Start fresh without a backup" : "Look again"
            enabled: !search.busy && !finish.busy && (page.afterRestore || !search.searching)
            onClicked: page.afterRestore ? page.startFresh() : search.lookEverywhere()
        }
    }

    GlassCard {
        objectName: "restore-done"
        visible: search.done !== ""
        anchors { top: bar.bottom; topMargin: 16; horizontalCenter: parent.horizontalCenter }
        width: parent.width - 40
        padding: 16

        Column {
            width: parent.width
            spacing: 14
            IconOrb { icon: "check_circle" }
            L.Text {
                objectName: "restore-done-text"
                width: parent.width
                english: search.done
                untranslated: true
                wrapMode: Text.Wrap
                font.pixelSize: 17
                font.bold: true
                color: Theme.tokens.ink
            }
            L.Text {
                width: parent.width
                english: "Your :Handles, chats, media, circles and settings that travel are back. Conversations carry on as soon as each person writes again."
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.tokens.ink2
            }
            VelkaniButton {
                objectName: "restore-continue"
                width: parent.width
                label: page.afterRestore ? "Continue to my chats" : "Done"
                enabled: !finish.busy
                onClicked: finish.continueToChats()
            }
        }
    }
}
