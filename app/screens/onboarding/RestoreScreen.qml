import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The twelve words of an existing account, typed or pasted into numbered
// boxes, with suggestions from the recovery word list; "Restore" brings
// the account back and gives way to the restore-backup screen.
Rectangle {
    id: page

    objectName: "restore-screen"
    color: Theme.tokens.page

    RestoreScreenController {
        id: controller
        host: page
        onFocusRequested: position => {
            if (position < 0)
                page.forceActiveFocus()
            else if (boxes.itemAt(position))
                boxes.itemAt(position).field.forceActiveFocus()
        }
        // The root shows the restore-backup screen while its offer is due.
        onRestored: if (page.StackView.view) page.StackView.view.pop(null)
        onResetPending: if (page.StackView.view) page.StackView.view.pop(null)
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        color: "transparent"
        title: Component {
            Text {
                text: L.Lang.keyed("restore_title", L.Lang.revision)
                color: Theme.tokens.ink
                font.pixelSize: 18
                font.bold: true
            }
        }
    }

    Flickable {
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentWidth: width
        contentHeight: column.implicitHeight
        interactive: contentHeight > height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.min(parent.width - 40, 560)
            x: (parent.width - width) / 2
            topPadding: 12
            bottomPadding: 24
            spacing: 14

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64
                height: 64
                radius: 32
                color: Theme.tokens.brand
                KitIcon { anchors.centerIn: parent; name: "lock_open"; size: 30; color: Theme.tokens.onBrand }
            }
            Text {
                width: parent.width
                text: L.Lang.keyed("restore_headline", L.Lang.revision)
                wrapMode: Text.Wrap
                font.pixelSize: 24
                font.weight: Font.ExtraBold
                color: Theme.tokens.ink
            }
            Text {
                width: parent.width
                text: L.Lang.keyed("restore_body", L.Lang.revision)
                wrapMode: Text.Wrap
                lineHeight: 1.4
                font.pixelSize: 14
                color: Theme.tokens.ink2
            }
            // The count, and the two other sources of the words: small, so
            // the boxes and "Restore" still fit the window.
            Row {
                width: parent.width
                spacing: 6
                GradientText {
                    objectName: "restore-count"
                    anchors.verticalCenter: parent.verticalCenter
                    text: controller.filled + L.Lang.translate(" of ", L.Lang.revision) + 12
                        + L.Lang.translate(" words", L.Lang.revision)
                    font.pixelSize: 15
                    font.bold: true
                }
                Item { width: Math.max(0, parent.width - x - codeText.width - contacts.width - 12); height: 1 }
                KitTextButton {
                    id: codeText
                    objectName: "restore-code-text"
                    anchors.verticalCenter: parent.verticalCenter
                    height: 24
                    label: "Code as text"
                    onClicked: controller.pasteRecoveryCode()
                }
                KitTextButton {
                    id: contacts
                    objectName: "restore-contacts"
                    anchors.verticalCenter: parent.verticalCenter
                    height: 24
                    label: "Trusted contacts"
                    onClicked: controller.recoverFromContacts()
                }
            }
            Row {
                spacing: 8
                VelkaniButton {
                    objectName: "restore-paste"
                    kind: "secondary"
                    icon: "copy"
                    label: "Paste"
                    onClicked: controller.pasteAll()
                }
                VelkaniButton {
                    objectName: "restore-clear"
                    kind: "secondary"
                    icon: "close"
                    label: "Clear"
                    onClicked: controller.clearAll()
                }
            }

            Grid {
                id: grid
                width: parent.width
                columns: 2
                columnSpacing: 10
                rowSpacing: 10

                Repeater {
                    id: boxes
                    model: 12

                    delegate: Rectangle {
                        id: box
                        required property int index
                        property alias field: input

                        objectName: "restore-box-" + (index + 1)
                        width: (grid.width - grid.columnSpacing) / 2
                        height: 48
                        radius: 12
                        color: Theme.tokens.surface
                        border.width: input.activeFocus ? 2 : 1
                        border.color: controller.words[index] !== undefined && controller.misspelt(index)
                            ? Theme.tokens.danger : input.activeFocus ? Theme.tokens.brand : Theme.tokens.divider

                        Text {
                            id: number
                            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                            width: 22
                            text: box.index + 1
                            font.pixelSize: 12
                            color: Theme.tokens.muted
                        }
                        TextField {
                            id: input
                            objectName: "restore-word-" + (box.index + 1)
                            anchors { left: number.right; right: parent.right; verticalCenter: parent.verticalCenter
                                rightMargin: 8 }
                            background: null
                            color: Theme.tokens.ink
                            font.pixelSize: 15
                            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
                            text: controller.words[box.index]
                            onTextEdited: controller.edit(box.index, text)
                            onActiveFocusChanged: if (activeFocus) controller.focused = box.index
                            onAccepted: box.index < 11 ? boxes.itemAt(box.index + 1).field.forceActiveFocus()
                                : controller.restore()
                        }
                    }
                }
            }

            Flow {
                objectName: "restore-suggestions"
                width: parent.width
                spacing: 8
                Repeater {
                    model: controller.suggestions
                    delegate: Rectangle {
                        required property string modelData
                        objectName: "restore-suggestion-" + modelData
                        width: chip.implicitWidth + 24
                        height: 32
                        radius: 16
                        color: Theme.tokens.surface
                        border.width: 1
                        border.color: Theme.tokens.divider
                        Text {
                            id: chip
                            anchors.centerIn: parent
                            text: parent.modelData
                            font.pixelSize: 14
                            color: Theme.tokens.ink
                        }
                        TapHandler { onTapped: controller.pickSuggestion(parent.modelData) }
                    }
                }
            }

            Row {
                objectName: "restore-error"
                visible: controller.errorText !== ""
                width: parent.width
                spacing: 8
                KitIcon { name: "error"; size: 18; color: Theme.tokens.danger }
                Text {
                    objectName: "restore-error-text"
                    width: parent.width - 26
                    text: controller.errorText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.tokens.danger
                }
            }

            GradientButton {
                objectName: "restore-cta"
                width: parent.width
                label: L.Lang.keyed("restore_cta", L.Lang.revision)
                busy: controller.busy
                onClicked: controller.restore()
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                KitIcon { name: "lock"; size: 14; color: Theme.tokens.muted }
                Text {
                    text: L.Lang.keyed("keys_on_device", L.Lang.revision)
                    font.pixelSize: 12
                    color: Theme.tokens.muted
                }
            }
        }
    }
}
