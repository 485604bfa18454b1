import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// The private labels of one message: the vocabulary as chips, selected
// where the message carries the label, and a field for a new one. Opened as
// a page by name with the conversation's contact id and the message's
// local id; every change is stored at once, so there is nothing to save.
Rectangle {
    id: sheet

    property string contactId
    property string messageId

    readonly property alias controller: controller

    function addTyped() {
        if (controller.add(field.text))
            field.text = ""
    }

    objectName: "label-sheet"
    color: Theme.tokens.surface

    LabelSheetController {
        id: controller
        contactId: sheet.contactId
        messageId: sheet.messageId
    }

    Column {
        width: Math.min(parent.width, 720)
        anchors.horizontalCenter: parent.horizontalCenter
        topPadding: 16
        bottomPadding: 16
        spacing: 12

        Item {
            width: parent.width
            height: 44

            Row {
                x: 20
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                GradientIcon { anchors.verticalCenter: parent.verticalCenter; name: "badge"; size: 24 }
                L.Text {
                    anchors.verticalCenter: parent.verticalCenter
                    english: "Labels"
                    font.pixelSize: 18
                    font.weight: Font.ExtraBold
                    color: Theme.tokens.ink
                }
            }
            SheetCloseButton {
                objectName: "label-sheet-close"
                anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                visible: sheet.StackView.view !== null
                handler: () => sheet.StackView.view.pop()
            }
        }

        L.Text {
            x: 20
            width: parent.width - 40
            english: "Labels are yours alone — never sent to anyone, never readable by the relay."
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.tokens.muted
        }

        Flow {
            objectName: "label-sheet-chips"
            visible: controller.vocabulary.length > 0
            x: 20
            width: parent.width - 40
            spacing: 8

            Repeater {
                model: controller.vocabulary

                LabelChip {
                    required property string modelData
                    objectName: "label-sheet-chip-" + modelData
                    label: modelData
                    selected: controller.labels.indexOf(modelData) >= 0
                    icon: selected ? "check" : "badge"
                    onTap: () => controller.toggle(modelData)
                }
            }
        }

        Rectangle {
            x: 20
            width: parent.width - 40
            height: 48
            radius: 14
            color: Theme.tokens.surface2

            TextField {
                id: field
                objectName: "label-sheet-field"
                anchors { left: parent.left; right: addButton.left; verticalCenter: parent.verticalCenter; leftMargin: 8 }
                placeholderText: L.Lang.translate("New label…", L.Lang.revision)
                maximumLength: 24
                background: null
                color: Theme.tokens.ink
                placeholderTextColor: Theme.tokens.muted
                font.pixelSize: 15
                focus: controller.vocabulary.length === 0
                onAccepted: sheet.addTyped()
                Component.onCompleted: {
                    if (controller.vocabulary.length === 0)
                        forceActiveFocus()
                }
            }
            Item {
                id: addButton
                objectName: "label-sheet-add"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                width: 44
                height: 44

                GradientIcon { anchors.centerIn: parent; name: "add"; size: 24 }
                HoverHandler { id: addHover }
                ToolTip.visible: addHover.hovered
                ToolTip.text: L.Lang.translate("Add", L.Lang.revision)
                TapHandler { onTapped: sheet.addTyped() }
            }
        }
    }
}
