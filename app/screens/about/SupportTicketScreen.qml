import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Contact support": a ticket for the maker's public support board, confirmed
// as the user's with a one-time pass, with the on-device diagnostics log
// when the switch is on; once filed, the ticket code, the only way back to it.
Rectangle {
    id: page

    objectName: "support-screen"
    color: Theme.tokens.page

    property alias controller: controller

    SupportTicketController { id: controller }

    component FieldBox: Rectangle {
        radius: 12
        color: Theme.tokens.surface
        border.width: 1.25
        border.color: Theme.chrome.inputEdge
    }
    component Label: L.Text {
        font.pixelSize: 13
        font.bold: true
        color: Theme.tokens.ink2
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                english: "Contact support"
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
        onMovementStarted: page.forceActiveFocus()

        Column {
            id: column
            width: Math.min(parent.width - 30, 640)
            x: (parent.width - width) / 2
            topPadding: 12
            bottomPadding: 28
            spacing: 12

            L.Text {
                objectName: "support.intro"
                width: parent.width
                english: controller.intro
                untranslated: true
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.tokens.ink2
            }

            // ---- the form ----
            Column {
                width: parent.width
                spacing: 12
                visible: controller.code === ""

                Label { english: "Category" }
                VelkaniSelect {
                    objectName: "support.category"
                    width: parent.width
                    enabled: !controller.busy
                    items: controller.categories.map(c => c.key)
                    value: controller.category
                    labelOf: key => {
                        const found = controller.categories.find(c => c.key === key)
                        return found ? found.label : key
                    }
                    onChanged: value => controller.pickCategory(value)
                }

                Label { english: "Title" }
                TextField {
                    objectName: "support.title"
                    width: parent.width
                    enabled: !controller.busy
                    maximumLength: 140
                    text: controller.title
                    onTextEdited: controller.title = text
                    color: Theme.tokens.ink
                    font.pixelSize: 15
                    leftPadding: 14
                    rightPadding: 14
                    selectByMouse: true
                    background: FieldBox {}
                }

                Label { english: "What happened, and what you expected" }
                TextArea {
                    id: description
                    objectName: "support.description"
                    width: parent.width
                    enabled: !controller.busy
                    text: controller.description
                    onTextChanged: {
                        if (length > 4000)
                            remove(4000, length)
                        if (text !== controller.description)
                            controller.description = text
                    }
                    wrapMode: TextEdit.Wrap
                    color: Theme.tokens.ink
                    font.pixelSize: 15
                    leftPadding: 14
                    rightPadding: 14
                    selectByMouse: true
                    readonly property real lineHeight: font.pixelSize * 1.4
                    implicitHeight: Math.max(4 * lineHeight, Math.min(contentHeight, 10 * lineHeight))
                        + topPadding + bottomPadding
                    background: FieldBox {}
                }

                VelkaniSwitchTile {
                    objectName: "support.attach"
                    width: parent.width
                    sidePadding: 0
                    enabled: !controller.busy
                    value: controller.attach
                    title: "Attach diagnostics"
                    subtitle: "Sent automatically with this ticket when you tap Send \u2014 this session\u2019s on-device event log and the end of the last one, no message content, no :Handles. "
                    onChanged: value => controller.attach = value
                }
                L.Text {
                    objectName: "support.preview-link"
                    english: "See what's in it"
                    font.pixelSize: 13
                    font.bold: true
                    font.underline: true
                    color: Theme.tokens.brand
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    TapHandler { onTapped: preview.show() }
                }

                L.Text {
                    width: parent.width
                    english: controller.buildLine
                    untranslated: true
                    font.pixelSize: 12
                    color: Theme.tokens.ink2
                }

                L.Text {
                    objectName: "support.error"
                    visible: controller.error !== ""
                    width: parent.width
                    english: controller.error
                    untranslated: true
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.tokens.danger
                }

                VelkaniButton {
                    objectName: "support-send"
                    width: parent.width
                    label: controller.busy ? "Sending\u2026" : "Send to support"
                    busy: controller.busy
                    onClicked: controller.send()
                }
            }

            // ---- the submitted card ----
            Column {
                width: parent.width
                spacing: 12
                visible: controller.code !== ""

                GlassCard {
                    width: parent.width
                    padding: 16
                    Column {
                        width: parent.width
                        spacing: 10
                        L.Text {
                            english: "Submitted."
                            font.pixelSize: 15
                            font.bold: true
                            color: Theme.tokens.ink
                        }
                        TextEdit {
                            objectName: "support.code"
                            text: controller.code
                            readOnly: true
                            selectByMouse: true
                            font.pixelSize: 26
                            font.weight: Font.ExtraBold
                            font.letterSpacing: 1.5
                            color: Theme.tokens.ink
                        }
                        L.Text {
                            width: parent.width
                            english: "Save this code \u2014 it is the ONLY key to your ticket; nobody can look it up for you. Replies appear on the support page under this code."
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: Theme.tokens.ink2
                        }
                        VelkaniButton {
                            objectName: "support.copy"
                            label: "Copy code"
                            icon: "copy"
                            onClicked: {
                                KitLabels.copy(controller.code)
                                NoticeSlot.show(page, "Ticket code copied", "success")
                            }
                        }
                    }
                }
                VelkaniButton {
                    objectName: "support-done"
                    width: parent.width
                    kind: "secondary"
                    label: "Done"
                    onClicked: if (page.StackView.view) page.StackView.view.pop()
                }
            }
        }
    }

    // What gets attached: the export as it stands when the preview opens.
    Popup {
        id: preview
        objectName: "support.preview"

        property string body: ""

        function show() {
            body = controller.previewText()
            open()
        }

        modal: true
        width: Math.min(page.width - 48, 720)
        height: Math.min(page.height - 48, 640)
        x: (page.width - width) / 2
        y: (page.height - height) / 2
        leftPadding: 20
        rightPadding: 20
        topPadding: 18
        bottomPadding: 20
        background: Rectangle { radius: 16; color: Theme.tokens.surface }

        Column {
            width: parent.width
            spacing: 10
            Item {
                width: parent.width
                height: Math.max(previewTitle.implicitHeight, close.height)
                L.Text {
                    id: previewTitle
                    anchors.verticalCenter: parent.verticalCenter
                    english: "What gets attached"
                    font.pixelSize: 17
                    font.bold: true
                    color: Theme.tokens.ink
                }
                SheetCloseButton {
                    id: close
                    anchors.right: parent.right
                    handler: () => preview.close()
                }
            }
            L.Text {
                objectName: "support.preview-count"
                width: parent.width
                english: controller.previewCount(preview.body)
                untranslated: true
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: "grey"
            }
            ScrollView {
                width: parent.width
                height: Math.min(previewBody.implicitHeight, page.height / 2)
                clip: true
                TextEdit {
                    id: previewBody
                    objectName: "support.preview-body"
                    width: preview.availableWidth
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    text: preview.body === "" ? L.Lang.translate("(nothing logged yet this session)", L.Lang.revision)
                        : preview.body
                    font.family: "monospace"
                    font.pixelSize: 12
                    color: Theme.tokens.ink
                }
            }
        }
    }
}
