import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// One private Echo: its Resonances newest first as cards, the key button
// and the menu in the bar, and at the bottom the composer or the read-only
// line.
Rectangle {
    id: page

    property string contactId
    readonly property alias controller: controller

    objectName: "private-echo-screen"
    color: Theme.tokens.page

    PrivateEchoScreenController {
        id: controller
        contactId: page.contactId
        page: page
        onPosted: field.text = ""
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        title: Component {
            Item {
                objectName: "private-echo-title"
                implicitWidth: titleRow.implicitWidth
                implicitHeight: titleRow.implicitHeight
                visible: controller.known
                Row {
                    id: titleRow
                    spacing: 8
                    EchoAvatar { conversationId: controller.contactId; size: 34; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        L.Text {
                            objectName: "private-echo-handle"
                            english: ":::" + controller.handle
                            untranslated: true
                            color: Theme.tokens.ink
                            font.pixelSize: 16
                            font.bold: true
                        }
                        L.Text {
                            english: controller.name
                            untranslated: true
                            elide: Text.ElideRight
                            color: Theme.tokens.muted
                            font.pixelSize: 12
                        }
                    }
                }
                MouseArea { anchors.fill: parent; onClicked: controller.chooseMenu("about") }
            }
        }

        Row {
            visible: controller.known
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            ToolButton {
                objectName: "private-echo-key"
                visible: controller.canPost
                ToolTip.visible: hovered
                ToolTip.text: L.Lang.translate("Share Acoustic Key", L.Lang.revision)
                contentItem: KitIcon { name: "key"; color: Theme.tokens.ink; size: 22 }
                background: null
                onClicked: controller.chooseMenu("key")
            }
            ToolButton {
                id: menuButton
                objectName: "private-echo-menu"
                contentItem: Text { text: "⋮"; color: Theme.tokens.ink; font.pixelSize: 22; horizontalAlignment: Text.AlignHCenter }
                background: null
                onClicked: menu.open()
                Menu {
                    id: menu
                    y: menuButton.height
                    Repeater {
                        model: controller.menu
                        MenuItem {
                            required property var modelData
                            objectName: "private-echo-menu-" + modelData.value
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
        objectName: "private-echo-faded"
        visible: !controller.known
        anchors.centerIn: parent
        english: "This Echo has faded from this device."
        color: Theme.tokens.muted
        font.pixelSize: 14
    }

    Item {
        visible: controller.known
        anchors { top: bar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }

        ListView {
            id: list
            objectName: "private-echo-list"
            anchors { top: parent.top; left: parent.left; right: parent.right; bottom: bottomBar.top }
            clip: true
            model: controller.cards
            topMargin: 8
            ScrollBar.vertical: ScrollBar { }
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
                }
            }
            header: Column {
                objectName: "private-echo-empty"
                visible: controller.cards.length === 0
                width: list.width
                height: visible ? implicitHeight : 0
                topPadding: 60
                bottomPadding: 28
                IconOrb { anchors.horizontalCenter: parent.horizontalCenter; icon: "waves"; diameter: 56 }
                Item { width: 1; height: 14 }
                L.Text {
                    x: 28
                    width: parent.width - 56
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    english: controller.emptyTitle
                    untranslated: true
                    color: Theme.tokens.ink
                    font.pixelSize: 14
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
            height: controller.canPost ? composer.implicitHeight + 16 : readOnly.implicitHeight + 24

            L.Text {
                id: readOnly
                objectName: "private-echo-read-only"
                visible: !controller.canPost
                x: 12
                y: 12
                width: parent.width - 24
                wrapMode: Text.Wrap
                english: controller.readOnlyLine
                color: Theme.tokens.muted
                font.pixelSize: 13
            }

            Row {
                id: composer
                objectName: "private-echo-composer"
                visible: controller.canPost
                x: 10
                y: 8
                width: parent.width - 20
                spacing: 8
                WaveMark {
                    visible: controller.ownTag !== ""
                    tag: controller.ownTag
                    size: 24
                    showText: false
                    anchors.verticalCenter: parent.verticalCenter
                }
                TextField {
                    id: field
                    objectName: "private-echo-field"
                    width: composer.width - (controller.ownTag !== "" ? 32 : 0) - sendButton.width - 16
                    placeholderText: L.Lang.translate("Resonate…", L.Lang.revision)
                    maximumLength: 2000
                    color: Theme.tokens.ink
                    placeholderTextColor: Theme.tokens.muted
                    background: Rectangle { radius: 18; color: Theme.tokens.surface2 }
                    leftPadding: 14
                    rightPadding: 14
                    onAccepted: controller.send(text)
                }
                ToolButton {
                    id: sendButton
                    objectName: "private-echo-send"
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
