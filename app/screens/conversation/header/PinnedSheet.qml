import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Pinned in this chat", opened by name from the pinned strip with the
// chat's `contactId`: the pinned messages newest first, each with its
// unpin button. Pins stay on this device.
Rectangle {
    id: sheet

    property alias contactId: pins.contactId

    objectName: "pinned-sheet"
    color: Theme.tokens.surface

    PinnedSheetModel {
        id: pins
    }

    Flickable {
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, 560)
        height: Math.min(parent.height * 0.72, column.implicitHeight)
        contentHeight: column.implicitHeight
        clip: true

        Column {
            id: column
            width: parent.width
            topPadding: 16
            bottomPadding: 16
            spacing: 10

            Item {
                width: parent.width
                height: 40
                Row {
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    ChatIcon { anchors.verticalCenter: parent.verticalCenter; name: "pin"; size: 20; color: Theme.tokens.ink }
                    L.Text {
                        anchors.verticalCenter: parent.verticalCenter
                        english: "Pinned in this chat"
                        font.pixelSize: 16
                        font.weight: 800
                        color: Theme.tokens.ink
                    }
                }
                SheetCloseButton {
                    objectName: "pinned-close"
                    anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                    handler: () => { if (sheet.StackView.view) sheet.StackView.view.pop() }
                }
            }
            L.Text {
                x: 20
                width: parent.width - 40
                english: "Only you can see these. The other person is not told, and can pin something different."
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.tokens.muted
            }
            Rectangle { width: parent.width; height: 1; color: Theme.tokens.divider }
            L.Text {
                objectName: "pinned-empty"
                visible: pins.cards.length === 0
                x: 20
                width: parent.width - 40
                topPadding: 28
                bottomPadding: 28
                horizontalAlignment: Text.AlignHCenter
                english: "Nothing pinned yet."
                font.pixelSize: 14
                color: Theme.tokens.muted
            }
            Column {
                x: 16
                width: parent.width - 32
                spacing: 8
                Repeater {
                    model: pins.cards
                    SurfaceCard {
                        id: card
                        required property var modelData
                        objectName: "pinned-card-" + modelData.id
                        width: parent.width
                        Item {
                            width: card.width - 2 * card.padding
                            height: Math.max(texts.implicitHeight, 40)
                            Column {
                                id: texts
                                width: parent.width - 48
                                spacing: 4
                                L.Text {
                                    objectName: "pinned-preview"
                                    width: parent.width
                                    english: card.modelData.preview
                                    untranslated: true
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 6
                                    elide: Text.ElideRight
                                    lineHeight: 1.35
                                    font.pixelSize: 14
                                    color: Theme.tokens.ink
                                }
                                L.Text {
                                    width: parent.width
                                    english: card.modelData.byline
                                    untranslated: true
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    color: Theme.tokens.muted
                                }
                            }
                            Item {
                                objectName: "pinned-unpin-" + card.modelData.id
                                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                                width: 40
                                height: 40
                                ToolTip.visible: unpinHover.hovered
                                ToolTip.text: L.Lang.translate("Unpin", L.Lang.revision)
                                ChatIcon { anchors.centerIn: parent; name: "pin"; size: 20; color: Theme.tokens.magenta }
                                HoverHandler { id: unpinHover }
                                TapHandler { onTapped: pins.unpin(card.modelData.id) }
                            }
                        }
                    }
                }
            }
        }
    }
}
