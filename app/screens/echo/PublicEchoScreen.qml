import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// One public Echo: its Resonances as cards, the sort toggle and the menu in
// the bar, pull to refresh, and at the bottom the quick post or, once the
// Echo is closed, the read-only line.
Rectangle {
    id: page

    property string echoId
    readonly property alias controller: controller

    objectName: "echo-screen"
    color: Theme.tokens.page

    PublicEchoScreenController {
        id: controller
        echoId: page.echoId
        page: page
        onPosted: field.text = ""
        onReviewSheetRequested: page.openReviewSheet()
    }

    function openReviewSheet() {
        const route = Sheets.showModal(page, reviewSheet)
        if (route)
            route.finished.connect(mode => {
                if (typeof mode === "string")
                    controller.chooseReviewMode(mode)
            })
    }

    Component {
        id: reviewSheet

        Column {
            id: sheetBody
            objectName: "echo-review-sheet"
            width: parent ? parent.width : 380
            padding: 18
            spacing: 6

            function pick(mode) {
                const route = KitScopes.routeOf(sheetBody)
                if (route)
                    route.finish(mode)
            }

            Item {
                width: sheetBody.width - 36
                height: 32
                L.Text {
                    anchors.verticalCenter: parent.verticalCenter
                    english: "Who waits for review?"
                    color: Theme.tokens.ink
                    font.pixelSize: 16
                    font.weight: Font.ExtraBold
                }
                SheetCloseButton { anchors { right: parent.right; verticalCenter: parent.verticalCenter } }
            }
            Repeater {
                model: controller.reviewOptions()
                PanelRow {
                    required property var modelData
                    objectName: "echo-review-" + modelData.mode
                    width: sheetBody.width - 36
                    icon: modelData.mode === controller.reviewMode ? "check_circle" : "info"
                    title: modelData.label
                    subtitle: modelData.blurb
                    tappable: true
                    onTapped: sheetBody.pick(modelData.mode)
                }
            }
        }
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        title: Component {
            Item {
                objectName: "echo-bar-title"
                implicitWidth: titleRow.implicitWidth
                implicitHeight: titleRow.implicitHeight
                visible: controller.known
                Row {
                    id: titleRow
                    spacing: 8
                    EchoAvatar { objectName: "echo-bar-avatar"; echoId: controller.echoId; size: 34; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        L.Text {
                            objectName: "echo-handle"
                            english: ":::" + controller.handle + " 🌐"
                            untranslated: true
                            elide: Text.ElideRight
                            color: Theme.tokens.ink
                            font.pixelSize: 16
                            font.weight: Font.ExtraBold
                        }
                        L.Text {
                            english: controller.title
                            untranslated: true
                            elide: Text.ElideRight
                            color: Theme.tokens.muted
                            font.pixelSize: 12
                        }
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: controller.openProfile() }
            }
        }

        Row {
            visible: controller.known
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            ToolButton {
                objectName: "echo-sort"
                ToolTip.visible: hovered
                ToolTip.text: controller.sortByNewest ? L.Lang.translate("Sorted by newest — tap for Amplitude", L.Lang.revision)
                                                      : L.Lang.translate("Sorted by Amplitude — tap for newest", L.Lang.revision)
                contentItem: KitIcon { name: controller.sortByNewest ? "schedule" : "star"; color: Theme.tokens.ink; size: 22 }
                background: null
                onClicked: controller.toggleSort()
            }
            ToolButton {
                id: menuButton
                objectName: "echo-menu"
                contentItem: Text { text: "⋮"; color: Theme.tokens.ink; font.pixelSize: 22; horizontalAlignment: Text.AlignHCenter }
                background: null
                onClicked: menu.open()
                Menu {
                    id: menu
                    objectName: "echo-menu-list"
                    y: menuButton.height
                    Repeater {
                        model: controller.menu
                        MenuItem {
                            required property var modelData
                            objectName: "echo-menu-" + modelData.value
                            text: modelData.label
                            height: 48
                            onTriggered: controller.chooseMenu(modelData.value)
                        }
                    }
                }
            }
        }
    }

    L.Text {
        objectName: "echo-faded"
        visible: !controller.known
        anchors.centerIn: parent
        english: "This Echo has faded from this device."
        color: Theme.tokens.muted
        font.pixelSize: 14
    }

    Item {
        visible: controller.known
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }

        BrandProgressBar {
            id: progress
            visible: controller.loading
            width: parent.width
            height: 2
            z: 1
        }

        ListView {
            id: list
            objectName: "echo-list"
            anchors { top: parent.top; left: parent.left; right: parent.right; bottom: bottomBar.top }
            clip: true
            model: controller.cards
            topMargin: 8
            spacing: 0
            boundsBehavior: Flickable.DragOverBounds
            ScrollBar.vertical: ScrollBar { }
            onDragEnded: if (contentY < -originY - 70) controller.refresh()
            delegate: Item {
                id: slot
                required property var modelData
                width: list.width
                height: postCard.height + 20
                EchoPostCard {
                    id: postCard
                    x: 10
                    y: 8
                    width: slot.width - 20
                    post: slot.modelData
                    onOpened: controller.openThread(slot.modelData.id)
                    onAmplified: controller.amplify(slot.modelData.id)
                    onShared: controller.share(slot.modelData.id)
                    onPressed: controller.moderate(slot.modelData.id)
                }
            }
            header: Column {
                objectName: "echo-empty"
                visible: controller.cards.length === 0
                width: list.width
                height: visible ? implicitHeight : 0
                topPadding: 60
                bottomPadding: 28
                spacing: 0
                IconOrb { anchors.horizontalCenter: parent.horizontalCenter; icon: "group"; diameter: 56 }
                Item { width: 1; height: 14 }
                L.Text {
                    x: 28
                    width: parent.width - 56
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    english: controller.blurb !== "" ? controller.blurb : "Quiet so far."
                    untranslated: controller.blurb !== ""
                    color: Theme.tokens.ink
                    font.pixelSize: 14
                    lineHeight: 1.4
                }
                Item { width: 1; height: 6 }
                L.Text {
                    x: 28
                    width: parent.width - 56
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    english: controller.emptyLine
                    color: Theme.tokens.muted
                    font.pixelSize: 13
                }
            }
        }

        Item {
            id: bottomBar
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: controller.closed ? closedLine.implicitHeight + 24 : composer.implicitHeight + 16

            L.Text {
                id: closedLine
                objectName: "echo-closed"
                visible: controller.closed
                x: 12
                y: 12
                width: parent.width - 24
                wrapMode: Text.Wrap
                english: "This Echo is closed — read-only now."
                color: Theme.tokens.muted
                font.pixelSize: 13
            }

            Row {
                id: composer
                visible: !controller.closed
                x: 10
                y: 8
                width: parent.width - 20
                spacing: 8
                WaveMark {
                    visible: controller.ownTag !== ""
                    tag: controller.ownTag
                    size: 22
                    showText: false
                    anchors.verticalCenter: parent.verticalCenter
                }
                ToolButton {
                    id: richButton
                    objectName: "echo-rich"
                    enabled: !controller.sending
                    ToolTip.visible: hovered
                    ToolTip.text: L.Lang.translate("Title, formatting, pictures", L.Lang.revision)
                    contentItem: KitIcon { name: "add_photo_alternate"; color: Theme.tokens.muted; size: 24 }
                    background: null
                    onClicked: controller.openRich(field.text)
                }
                TextField {
                    id: field
                    objectName: "echo-field"
                    width: composer.width - (controller.ownTag !== "" ? 30 : 0) - richButton.width - sendButton.width - 24
                    placeholderText: L.Lang.translate("Resonate…", L.Lang.revision)
                    maximumLength: 20000
                    color: Theme.tokens.ink
                    placeholderTextColor: Theme.tokens.muted
                    background: Rectangle { radius: 18; color: Theme.tokens.surface2 }
                    leftPadding: 14
                    rightPadding: 14
                    onAccepted: controller.send(text)
                }
                ToolButton {
                    id: sendButton
                    objectName: "echo-send"
                    enabled: !controller.sending
                    ToolTip.visible: hovered
                    ToolTip.text: L.Lang.translate("Send", L.Lang.revision)
                    contentItem: KitIcon { name: "arrow_forward"; color: Theme.tokens.brand; size: 24 }
                    background: null
                    onClicked: controller.send(field.text)
                }
            }
        }
    }
}
