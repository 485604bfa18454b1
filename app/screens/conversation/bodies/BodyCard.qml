import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The card of a document, a location, a poll or a contact card: 244 px
// wide in the side's card colours, an icon or header, a bold title and a
// muted second line, then the card's own rows and buttons.
Rectangle {
    id: card

    property string contactId
    property string messageId
    readonly property string kind: facts.card
    readonly property var ink: facts.mine ? Theme.outgoing : Theme.incoming
    // The accent and the 72 % card ink, each replaced by the full card ink
    // where it would fall under a 3:1 contrast on the card fill.
    readonly property color accent: readable(Theme.tokens.accent, 1)
    readonly property color muted: readable(ink.cardInk, 0.72)

    function luminance(c) {
        const lin = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
        return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b)
    }
    function readable(c, alpha) {
        const fill = ink.card
        const shown = Qt.rgba(c.r * alpha + fill.r * (1 - alpha), c.g * alpha + fill.g * (1 - alpha),
            c.b * alpha + fill.b * (1 - alpha), 1)
        const a = luminance(shown), b = luminance(fill)
        const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)
        return ratio >= 3 ? Qt.rgba(c.r, c.g, c.b, alpha) : ink.cardInk
    }

    objectName: "body-card-" + kind
    visible: kind !== ""
    implicitWidth: 244
    implicitHeight: content.implicitHeight + 20
    radius: 12
    color: ink.card

    CardBodyFacts {
        id: facts
        contactId: card.contactId
        messageId: card.messageId
    }

    TapHandler {
        objectName: "body-card-tap"
        enabled: card.kind === "document" || (card.kind === "location" && facts.placeKnown)
        onTapped: {
            if (card.kind === "location") {
                facts.openPlace()
            } else if (facts.hasFile) {
                card.openDocumentSheet()
            } else {
                facts.fetchDocument()
            }
        }
    }

    ColumnLayout {
        id: content
        x: 10
        y: 10
        width: card.width - 20
        spacing: 6

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            CardIcon {
                objectName: "card-icon"
                Layout.alignment: Qt.AlignTop
                name: facts.icon
                size: card.kind === "poll" ? 22 : 30
                color: card.accent
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                L.Text {
                    objectName: "card-title"
                    Layout.fillWidth: true
                    english: facts.title
                    untranslated: card.kind === "document" || card.kind === "poll"
                        || (card.kind === "contact" && facts.title !== "Velkani :Handle")
                    color: card.ink.cardInk
                    font.bold: true
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                    maximumLineCount: card.kind === "contact" ? 1 : 2
                    elide: Text.ElideRight
                }
                L.Text {
                    objectName: "card-question"
                    visible: facts.question !== ""
                    Layout.fillWidth: true
                    english: facts.question
                    untranslated: true
                    color: card.muted
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
                L.Text {
                    objectName: "card-line"
                    visible: card.kind !== "poll"
                    Layout.fillWidth: true
                    english: facts.line
                    untranslated: card.kind === "contact"
                    color: card.muted
                    font.pixelSize: 12
                    elide: Text.ElideRight
                }
            }
        }

        // Location: my own live share may be stopped.
        Button {
            objectName: "card-stop-sharing"
            visible: facts.canStop
            flat: true
            padding: 2
            contentItem: L.Text {
                english: "Stop sharing"
                color: card.accent
                font.bold: true
                font.pixelSize: 13
            }
            background: Item {}
            onClicked: facts.stopSharing()
        }

        // Poll: one row per option.
        Repeater {
            model: card.kind === "poll" ? facts.options : []
            Rectangle {
                id: row
                required property var modelData
                required property int index
                objectName: "poll-option-" + index
                Layout.fillWidth: true
                implicitHeight: 36
                radius: 8
                color: modelData.chosen ? Qt.rgba(Theme.tokens.brand.r, Theme.tokens.brand.g, Theme.tokens.brand.b, 0.12) : "transparent"
                border.width: 1
                border.color: modelData.chosen ? Theme.tokens.brand : facts.mine
                    ? Qt.rgba(card.ink.cardInk.r, card.ink.cardInk.g, card.ink.cardInk.b, 0.3) : Theme.tokens.border
                RowLayout {
                    anchors { fill: parent; leftMargin: 8; rightMargin: 10 }
                    spacing: 8
                    CardIcon {
                        name: row.modelData.chosen ? "check_circle" : "radio_unchecked"
                        size: 18
                        color: row.modelData.chosen ? Theme.tokens.brand : card.muted
                    }
                    Text {
                        objectName: "poll-option-text-" + row.index
                        Layout.fillWidth: true
                        text: row.modelData.text
                        color: card.ink.cardInk
                        font.pixelSize: 13
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "poll-option-count-" + row.index
                        text: row.modelData.count
                        color: card.muted
                        font.pixelSize: 12
                        font.bold: true
                    }
                }
                TapHandler {
                    onTapped: facts.vote(row.index)
                }
            }
        }
        RowLayout {
            visible: card.kind === "poll"
            spacing: 6
            L.Text {
                objectName: "poll-total"
                english: facts.totalLine
                color: card.muted
                font.pixelSize: 12
            }
            CardIcon {
                visible: facts.anonymous
                name: "visibility_off"
                size: 14
                color: card.muted
            }
            L.Text {
                objectName: "poll-anonymous"
                visible: facts.anonymous
                english: "Anonymous"
                color: card.muted
                font.pixelSize: 12
            }
        }

        // Contact card: open the chat or connect; my own card says so.
        Button {
            objectName: "card-contact-button"
            visible: facts.contactButton !== ""
            Layout.fillWidth: true
            Layout.minimumHeight: 34
            contentItem: L.Text {
                english: facts.contactButton
                color: card.accent
                font.bold: true
                font.pixelSize: 13
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: 8
                color: "transparent"
                border.width: 1
                border.color: card.accent
            }
            onClicked: facts.contactAction(card)
        }
        L.Text {
            objectName: "card-this-is-you"
            visible: facts.isMe
            english: "This is you"
            color: card.muted
            font.pixelSize: 12
        }
    }

    // The document's sheet: open, open with, download to the device; all
    // three off, with the note, when the sender turned saving off.
    function openDocumentSheet() {
        const route = Sheets.showSheet(card, documentSheet, facts.title !== "File" ? facts.title : "Document")
        if (!route)
            return
        route.finished.connect(action => {
            if (action === "doc-open-default" || action === "doc-open")
                facts.openDocument(card, action === "doc-open")
            else if (action === "doc-download")
                facts.downloadDocument(card)
        })
    }

    Component {
        id: documentSheet

        Column {
            id: sheetBody
            objectName: "document-actions"
            width: parent ? parent.width : 360
            leftPadding: 20
            rightPadding: 20
            bottomPadding: 16

            function pick(action) {
                const route = KitScopes.routeOf(sheetBody)
                if (route)
                    route.finish(action)
            }

            Repeater {
                model: [
                    { key: "doc-open-default", icon: "copy", title: "Open" },
                    { key: "doc-open", icon: "open_in_new", title: "Open with…" },
                    { key: "doc-download", icon: "arrow_forward", title: "Download to device" }
                ]
                PanelRow {
                    required property var modelData
                    required property int index
                    objectName: modelData.key
                    width: sheetBody.width - 40
                    icon: modelData.icon
                    title: modelData.title
                    subtitle: index === 2 && !facts.savable ? "The sender turned off saving for this" : ""
                    enabled: facts.savable
                    opacity: enabled ? 1 : 0.5
                    tappable: facts.savable
                    onTapped: sheetBody.pick(modelData.key)
                }
            }
        }
    }
}
