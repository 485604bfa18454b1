import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The reactions tray: the installed reaction packs' characters, the kind,
// the search and the grid of hits, a playing preview with Send, the notice
// for packs from before the moods, and the classic stickers. Closes with a
// reaction's reference, "::get-packs::" or "::classic-stickers::"; dismissed,
// with nothing. "Set up your face" runs the screen's `setUp` action and
// keeps the tray open.
DesktopRoute {
    id: route

    property QtObject setUp

    readonly property real side: 420
    readonly property real inner: side - 36

    ExpressiveTray { id: trayState }
    // The faces are asked for once the tray has shown its first frame.
    Timer { interval: 0; running: true; onTriggered: trayState.initIdentity() }

    ChromeSurface {
        objectName: "reactions-tray"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: route.side
        height: column.implicitHeight

        Column {
            id: column
            x: 18
            width: route.inner
            topPadding: 10
            bottomPadding: 16
            spacing: 12

            SheetGrabber { anchors.horizontalCenter: parent.horizontalCenter }

            VelkaniSearchField {
                objectName: "tray-search"
                visible: !trayState.previewing
                width: parent.width
                hint: trayState.searchHint
                text: trayState.search
                onEdited: text => trayState.search = text
            }

            Flickable {
                objectName: "tray-header"
                visible: !trayState.previewing
                width: parent.width
                height: 40
                contentWidth: header.implicitWidth
                flickableDirection: Flickable.HorizontalFlick
                clip: true

                Row {
                    id: header
                    height: parent.height
                    spacing: 8

                    Repeater {
                        model: trayState.characters
                        TrayCharacterBubble {
                            required property var modelData
                            y: 1
                            tray: trayState
                            character: modelData.id
                            name: modelData.name
                            initial: modelData.initial
                            chosen: trayState.identity === modelData.id
                            onPicked: trayState.pickIdentity(modelData.id)
                        }
                    }
                    Rectangle {
                        visible: trayState.characters.length > 0
                        anchors.verticalCenter: parent.verticalCenter
                        width: 1
                        height: 26
                        color: KitTokens.tokens.border
                    }
                    TrayPill {
                        anchors.verticalCenter: parent.verticalCenter
                        objectName: "tray-kind-loop"
                        label: "Reactions"
                        current: trayState.kind === "loop"
                        onPicked: trayState.pickKind("loop")
                    }
                    TrayPill {
                        anchors.verticalCenter: parent.verticalCenter
                        objectName: "tray-kind-sticker"
                        label: "Stickers"
                        current: trayState.kind === "sticker"
                        onPicked: trayState.pickKind("sticker")
                    }
                }
            }

            Rectangle {
                objectName: "tray-notice"
                visible: !trayState.previewing && trayState.notice !== ""
                width: parent.width
                height: noticeText.implicitHeight + 20
                radius: 12
                color: Qt.rgba(KitTokens.tokens.brand.r, KitTokens.tokens.brand.g, KitTokens.tokens.brand.b, 0.10)

                BodyIcon {
                    id: noticeIcon
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "update"
                    size: 18
                    color: KitTokens.tokens.brand
                }
                L.Text {
                    id: noticeText
                    anchors { left: noticeIcon.right; leftMargin: 10; right: chevron.left; rightMargin: 6
                        verticalCenter: parent.verticalCenter }
                    english: trayState.notice === "update" ? "Update your reaction packs — the new ones carry the moods"
                        : "A pack here is from before the moods — faces ride still on it"
                    color: KitTokens.tokens.ink
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                BodyIcon {
                    id: chevron
                    anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
                    visible: trayState.notice === "update"
                    name: "chevron_right"
                    size: 16
                    color: KitTokens.tokens.muted
                }
                TapHandler {
                    enabled: trayState.notice === "update"
                    onTapped: route.finish("::get-packs::")
                }
            }

            Item {
                objectName: "tray-content"
                visible: !trayState.previewing
                width: parent.width
                height: 320

                Column {
                    objectName: "tray-empty"
                    visible: !trayState.hasPacks
                    anchors.centerIn: parent
                    width: parent.width - 24
                    spacing: 10

                    BodyIcon {
                        anchors.horizontalCenter: parent.horizontalCenter
                        name: "theater"
                        size: 44
                        color: KitTokens.tokens.muted
                    }
                    Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: trayState.emptyTitle
                        color: KitTokens.tokens.ink
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        wrapMode: Text.Wrap
                    }
                    L.Text {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        english: "Packs are small, signed by Velkani and fetched from our site — your choice, any time."
                        color: KitTokens.tokens.muted
                        font.pixelSize: 12
                        wrapMode: Text.Wrap
                    }
                    VelkaniButton {
                        objectName: "tray-get-packs"
                        anchors.horizontalCenter: parent.horizontalCenter
                        label: "Get reaction packs"
                        icon: "download"
                        onClicked: route.finish("::get-packs::")
                    }
                }

                Text {
                    objectName: "tray-nothing"
                    visible: trayState.hasPacks && grid.count === 0
                    anchors.centerIn: parent
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: L.Lang.translate("Nothing for ", L.Lang.revision) + "\"" + trayState.search + "\""
                    color: KitTokens.tokens.muted
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }

                GridView {
                    id: grid
                    objectName: "tray-grid"
                    visible: trayState.hasPacks && count > 0
                    anchors.fill: parent
                    // Three tiles a row with 10 px between them.
                    cellWidth: (width + 10) / 3
                    cellHeight: cellWidth
                    clip: true
                    model: trayState.hasPacks ? trayState.hits : []

                    delegate: Item {
                        id: cell
                        required property var modelData
                        width: grid.cellWidth
                        height: grid.cellHeight

                        Rectangle {
                            objectName: "tray-tile-" + cell.modelData.pack + "-" + cell.modelData.tmpl
                            width: cell.width - 10
                            height: width
                            radius: 14
                            color: Qt.rgba(KitTokens.tokens.surface2.r, KitTokens.tokens.surface2.g,
                                KitTokens.tokens.surface2.b, 0.55)

                            TrayReaction {
                                id: tile
                                x: 6 + 6
                                y: 6
                                width: parent.width - 24
                                height: width
                                radius: 10
                                play: false
                                tray: trayState
                                packId: cell.modelData.pack
                                templateId: cell.modelData.tmpl
                            }
                            Text {
                                anchors { left: parent.left; right: parent.right; margins: 6; bottom: parent.bottom
                                    bottomMargin: 4 }
                                horizontalAlignment: Text.AlignHCenter
                                text: cell.modelData.name
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                color: KitTokens.tokens.muted
                                font.pixelSize: 11
                            }
                            TapHandler { onTapped: trayState.open(cell.modelData.pack, cell.modelData.tmpl) }
                        }
                    }
                }
            }

            Column {
                objectName: "tray-footer"
                visible: !trayState.previewing
                width: parent.width
                spacing: 6

                VelkaniButton {
                    objectName: "tray-classic-stickers"
                    width: parent.width
                    kind: "secondary"
                    label: "Classic stickers"
                    icon: "emoji"
                    onClicked: route.finish("::classic-stickers::")
                }
                Text {
                    objectName: "tray-note"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: trayState.footNote
                    color: KitTokens.tokens.muted
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                }
                KitTextButton {
                    objectName: "tray-setup"
                    anchors.horizontalCenter: parent.horizontalCenter
                    label: "Set up your face"
                    onClicked: route.setUp.run()
                }
            }

            // The preview, in place of everything below the grab bar.
            TrayReaction {
                objectName: "tray-preview"
                visible: trayState.previewing
                anchors.horizontalCenter: parent.horizontalCenter
                width: 240
                height: 240
                radius: 18
                play: trayState.previewing
                tray: trayState
                packId: trayState.previewPack
                templateId: trayState.previewTemplate
            }
            Text {
                objectName: "tray-preview-name"
                visible: trayState.previewing
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: trayState.previewName
                color: KitTokens.tokens.ink
                font.pixelSize: 16
                font.weight: Font.Bold
            }
            VelkaniButtonBar {
                visible: trayState.previewing
                width: parent.width
                gap: 10
                VelkaniButton {
                    objectName: "tray-send"
                    label: "Send"
                    icon: "send"
                    onClicked: route.finish(trayState.sendText())
                }
                KitTextButton {
                    objectName: "tray-back"
                    label: "Back"
                    onClicked: trayState.back()
                }
            }
        }
    }
}
