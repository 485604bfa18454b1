import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Recovery pieces I hold": the pieces other people trusted this account
// with, each shown as a code and text when its owner asks for it.
Rectangle {
    id: page

    objectName: "held-shares-screen"
    color: Theme.tokens.page

    HeldSharesController { id: controller }

    // The piece the sheet shows: {title, text}.
    property var opened: ({})

    function showPiece(index) {
        const piece = controller.open(index)
        if (!piece.text)
            return
        opened = piece
        const route = Sheets.showSheet(page, pieceSheet, piece.title)
        if (!route)
            return
        route.finished.connect(action => {
            if (action === "copy")
                controller.copyOpen(page)
            else if (action === "send")
                controller.sendOpen(page)
            else if (action === "delete")
                controller.deleteOpen()
        })
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                english: "Recovery pieces I hold"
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
            width: Math.min(parent.width - 32, 600)
            x: (parent.width - width) / 2
            topPadding: 12
            bottomPadding: 24
            spacing: 12

            SurfaceCard {
                width: parent.width
                padding: 16
                ExpandableText {
                    width: parent.width
                    maxLines: 2
                    text: "Someone trusted you with a piece of their recovery key. Show it \u2014 or send it \u2014 only when they ask you themselves, ideally in person or on a call you can see them on. A piece alone reveals nothing, but pieces together are the key to their Velkani."
                }
            }
            L.Text {
                objectName: "held.empty"
                visible: controller.pieces.length === 0
                anchors.horizontalCenter: parent.horizontalCenter
                english: "Nothing held right now."
                font.pixelSize: 14
                color: Theme.tokens.ink2
            }
            ListPanel {
                visible: controller.pieces.length > 0
                width: parent.width
                Repeater {
                    model: controller.pieces
                    delegate: PanelRow {
                        required property var modelData
                        required property int index
                        objectName: "held.piece." + index
                        width: column.width
                        icon: "lock"
                        title: modelData.name
                        subtitle: modelData.line
                        tappable: true
                        onTapped: page.showPiece(index)
                    }
                }
            }
        }
    }

    Component {
        id: pieceSheet

        Column {
            id: sheetBody
            objectName: "held.sheet"
            width: parent ? parent.width : 360
            leftPadding: 20
            rightPadding: 20
            bottomPadding: 16
            spacing: 14

            function pick(action) {
                const route = KitScopes.routeOf(sheetBody)
                if (route)
                    route.finish(action)
            }

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 220 + 24
                height: width
                radius: 12
                color: "white"
                VelkaniQr {
                    objectName: "held.qr"
                    anchors.centerIn: parent
                    width: 220
                    height: 220
                    data: page.opened.text || ""
                    moduleColour: "black"
                }
            }
            L.Text {
                width: sheetBody.width - 40
                english: "On their new phone: Restore \u2192 Trusted contacts \u2192 Scan. Or send the text below over any channel they can read."
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.tokens.ink2
            }
            VelkaniButtonBar {
                width: sheetBody.width - 40
                VelkaniButton {
                    objectName: "held.copy"
                    icon: "copy"
                    label: "Copy"
                    onClicked: sheetBody.pick("copy")
                }
                VelkaniButton {
                    objectName: "held.send"
                    kind: "secondary"
                    icon: "share"
                    label: "Send"
                    onClicked: sheetBody.pick("send")
                }
                VelkaniButton {
                    objectName: "held.delete"
                    kind: "danger"
                    icon: "delete"
                    label: "Delete this piece"
                    onClicked: sheetBody.pick("delete")
                }
            }
        }
    }
}
