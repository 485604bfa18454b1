import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The reply thread of one Resonance of a public or a private Echo: the
// post, every reply below it as an indented, collapsible tree with Amplify
// and Reverb on each, and the Reverb composer (or the read-only line).
DesktopRoute {
    id: route

    property string echoId
    property string convoId
    property string rootId

    EchoThreadController {
        id: controller
        echoId: route.echoId
        convoId: route.convoId
        rootId: route.rootId
        page: panel
        onPosted: field.text = ""
        onFocusReply: field.forceActiveFocus()
    }

    ChromeSurface {
        id: panel
        objectName: "echo-thread"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: Math.min(560, parent.width - 24)
        height: parent.height * 0.86

        Item {
            id: header
            width: parent.width
            height: 46
            L.Text {
                objectName: "thread-header"
                x: 20
                y: 10
                width: parent.width - 70
                english: controller.header
                untranslated: true
                elide: Text.ElideRight
                color: Theme.tokens.ink
                font.pixelSize: 15
                font.weight: Font.ExtraBold
            }
            SheetCloseButton { objectName: "thread-close"; anchors { right: parent.right; rightMargin: 8; top: parent.top; topMargin: 6 } }
        }

        L.Text {
            visible: controller.gone
            anchors.centerIn: parent
            english: "Gone."
            color: Theme.tokens.muted
        }

        ListView {
            id: rows
            objectName: "thread-rows"
            visible: !controller.gone
            anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: footer.top; leftMargin: 12; rightMargin: 12; topMargin: 6 }
            clip: true
            model: controller.rows
            ScrollBar.vertical: ScrollBar { }
            delegate: Item {
                id: row
                required property var modelData
                objectName: "thread-row-" + modelData.id
                width: rows.width
                height: content.implicitHeight + (modelData.isRoot ? 10 : 4)

                Rectangle {
                    visible: !row.modelData.isRoot
                    x: row.modelData.depth * 14 + 6
                    width: 2
                    height: parent.height
                    color: row.modelData.childCount > 0 ? Qt.rgba(Theme.tokens.brand.r, Theme.tokens.brand.g, Theme.tokens.brand.b, 0.55)
                                                        : Theme.tokens.border
                    MouseArea { anchors.fill: parent; anchors.margins: -6; enabled: row.modelData.childCount > 0; onClicked: controller.toggle(row.modelData.id) }
                }
                MouseArea {
                    anchors.fill: content
                    enabled: row.modelData.pressable
                    onPressAndHold: controller.moderate(row.modelData.id)
                }
                Column {
                    id: content
                    objectName: "thread-indent-" + row.modelData.depth
                    x: row.modelData.isRoot ? 6 : row.modelData.depth * 14 + 18
                    width: row.width - x - 4
                    topPadding: row.modelData.isRoot ? 4 : 6
                    spacing: 4
                    Item {
                        width: parent.width
                        height: nodeMark.implicitHeight
                        Row {
                            id: nodeMark
                            spacing: 6
                            WaveMark { tag: row.modelData.tag; avatar: row.modelData.avatar; badge: row.modelData.badge; size: row.modelData.isRoot ? 24 : 20 }
                            L.Text { visible: row.modelData.mine; english: "you"; color: Theme.tokens.muted; font.pixelSize: 11; anchors.verticalCenter: parent.verticalCenter }
                            L.Text {
                                visible: row.modelData.conductor
                                english: "Conductor"
                                color: Theme.tokens.brand
                                font.pixelSize: 11
                                font.weight: Font.ExtraBold
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        L.Text {
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            english: row.modelData.time
                            untranslated: true
                            color: Theme.tokens.muted
                            font.pixelSize: 11
                        }
                    }
                    L.Text {
                        visible: row.modelData.title !== ""
                        width: parent.width
                        english: row.modelData.title
                        untranslated: true
                        wrapMode: Text.Wrap
                        color: Theme.tokens.ink
                        font.pixelSize: 17
                        font.weight: Font.ExtraBold
                    }
                    L.Text {
                        visible: row.modelData.removed
                        english: "Removed"
                        color: Theme.tokens.muted
                        font.pixelSize: 13
                    }
                    EchoMarkdown {
                        objectName: "thread-body-" + row.modelData.id
                        visible: !row.modelData.removed
                        maxWidth: parent.width
                        source: visible ? row.modelData.body : ""
                        size: row.modelData.isRoot ? 15 : 14
                    }
                    EchoMediaCarousel {
                        objectName: "thread-media-" + row.modelData.id
                        width: parent.width
                        pictures: row.modelData.pictures
                        clipUrl: row.modelData.clipUrl
                        posterUrl: row.modelData.posterUrl
                        stripHeight: 240
                    }
                    Row {
                        spacing: 4
                        KitTextButton {
                            objectName: "thread-amplify-" + row.modelData.id
                            label: (row.modelData.amplified ? "🔊 " : "🔈 ") + row.modelData.ampLabel
                            ink: row.modelData.amplified ? Theme.tokens.brand : Theme.tokens.muted
                            enabled: row.modelData.amplifiable
                            onClicked: controller.amplify(row.modelData.id)
                        }
                        KitTextButton {
                            objectName: "thread-reverb-" + row.modelData.id
                            visible: row.modelData.canReverb
                            label: "Reverb"
                            ink: Theme.tokens.muted
                            onClicked: controller.replyTo(row.modelData.id)
                        }
                        KitTextButton {
                            objectName: "thread-toggle-" + row.modelData.id
                            visible: row.modelData.childCount > 0
                            label: row.modelData.toggleLabel
                            ink: Theme.tokens.muted
                            onClicked: controller.toggle(row.modelData.id)
                        }
                    }
                }
            }
        }

        Rectangle {
            id: footer
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: controller.readOnly ? readOnlyLine.implicitHeight + 24 : composer.implicitHeight + 14
            color: Qt.rgba(Theme.tokens.surface.r, Theme.tokens.surface.g, Theme.tokens.surface.b, 0.98)
            radius: 12

            L.Text {
                id: readOnlyLine
                objectName: "thread-read-only"
                visible: controller.readOnly
                x: 12
                y: 12
                width: parent.width - 24
                wrapMode: Text.Wrap
                english: controller.readOnlyLine
                color: Theme.tokens.muted
                font.pixelSize: 13
            }

            Column {
                id: composer
                visible: !controller.readOnly
                x: 10
                y: 6
                width: parent.width - 16
                spacing: 4
                Row {
                    objectName: "thread-target"
                    visible: controller.replyTag !== ""
                    spacing: 6
                    L.Text { english: "Reverb to "; color: Theme.tokens.muted; font.pixelSize: 12; anchors.verticalCenter: parent.verticalCenter }
                    WaveMark { tag: controller.replyTag; size: 16 }
                    ToolButton {
                        objectName: "thread-target-clear"
                        contentItem: KitIcon { name: "close"; size: 16; color: Theme.tokens.muted }
                        background: null
                        onClicked: controller.clearTarget()
                    }
                }
                Row {
                    width: parent.width
                    spacing: 8
                    WaveMark {
                        visible: controller.ownTag !== ""
                        tag: controller.ownTag
                        size: 22
                        showText: false
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    TextField {
                        id: field
                        objectName: "thread-field"
                        width: parent.width - (controller.ownTag !== "" ? 30 : 0) - send.width - 16
                        placeholderText: L.Lang.translate(controller.replyTag !== "" ? "Your Reverb…" : "Reverb…", L.Lang.revision)
                        maximumLength: 4000
                        color: Theme.tokens.ink
                        placeholderTextColor: Theme.tokens.muted
                        background: Rectangle { radius: 18; color: Theme.tokens.surface2 }
                        leftPadding: 14
                        rightPadding: 14
                        onAccepted: controller.send(text)
                    }
                    ToolButton {
                        id: send
                        objectName: "thread-send"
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
}
