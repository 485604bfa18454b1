import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The full composer of a Resonance: title, Markdown body with its counter,
// up to ten pictures. Closes with true once the post went, else false or
// nothing; while busy it cannot be closed.
DesktopRoute {
    id: route

    property string echoId
    property string text

    dismissible: !controller.busy

    ResonanceComposerController {
        id: controller
        echoId: route.echoId
        page: panel
        title: titleField.text
        body: bodyField.text
        onPosted: route.finish(true)
    }

    ChromeSurface {
        id: panel
        objectName: "resonance-composer"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: Math.min(620, parent.width - 24)
        height: parent.height * 0.9

        Item {
            id: header
            width: parent.width
            height: 54
            L.Text {
                x: 16
                y: 16
                english: "New Resonance"
                color: Theme.tokens.ink
                font.pixelSize: 17
                font.weight: Font.ExtraBold
            }
            Row {
                anchors { right: parent.right; rightMargin: 8; top: parent.top; topMargin: 6 }
                spacing: 4
                L.Text {
                    objectName: "composer-status"
                    visible: controller.busy && controller.status !== ""
                    english: controller.status
                    untranslated: true
                    color: Theme.tokens.muted
                    font.pixelSize: 12
                    rightPadding: 8
                    anchors.verticalCenter: parent.verticalCenter
                }
                BusyIndicator {
                    objectName: "composer-busy"
                    visible: controller.busy
                    running: visible
                    width: 18
                    height: 18
                    anchors.verticalCenter: parent.verticalCenter
                }
                GradientMiniButton {
                    objectName: "composer-post"
                    visible: !controller.busy
                    label: "Post"
                    icon: "send"
                    enabled: controller.canPost
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: controller.post()
                }
                SheetCloseButton {
                    objectName: "composer-close"
                    handler: () => { if (!controller.busy) route.finish(false) }
                }
            }
        }

        Flickable {
            id: scroll
            anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 16; rightMargin: 16; topMargin: 8; bottomMargin: 24 }
            contentHeight: fields.implicitHeight
            clip: true
            ScrollBar.vertical: ScrollBar { }

            Column {
                id: fields
                width: scroll.width
                spacing: 10

                TextField {
                    id: titleField
                    objectName: "composer-title"
                    width: parent.width
                    placeholderText: L.Lang.translate("Title (optional)", L.Lang.revision)
                    maximumLength: 120
                    font.pixelSize: 18
                    font.weight: Font.ExtraBold
                    color: Theme.tokens.ink
                    placeholderTextColor: Theme.tokens.muted
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 12
                    bottomPadding: 12
                    background: Rectangle { radius: 14; color: Theme.tokens.surface2 }
                }

                TextArea {
                    id: bodyField
                    objectName: "composer-body"
                    width: parent.width
                    text: route.text
                    placeholderText: L.Lang.translate("Write it out. **bold**, _italic_, # headings, - lists, > quotes and links all work.", L.Lang.revision)
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 15
                    color: Theme.tokens.ink
                    placeholderTextColor: Theme.tokens.muted
                    leftPadding: 14
                    rightPadding: 14
                    topPadding: 12
                    bottomPadding: 12
                    height: Math.max(6 * 22 + 24, Math.min(20 * 22 + 24, implicitHeight))
                    background: Rectangle { radius: 14; color: Theme.tokens.surface2 }
                    // The field's own bound counts characters, as a text field does.
                    onTextChanged: if (length > 20000) remove(20000, length)
                }

                Item {
                    width: parent.width
                    height: 36
                    KitTextButton {
                        objectName: "composer-pictures"
                        anchors.verticalCenter: parent.verticalCenter
                        label: "🖼 " + controller.picturesLabel
                        ink: Theme.tokens.brand
                        enabled: controller.canAddPictures
                        onClicked: controller.pick()
                    }
                    L.Text {
                        objectName: "composer-counter"
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        english: controller.counter
                        untranslated: true
                        color: Theme.tokens.muted
                        font.pixelSize: 11
                    }
                }

                ListView {
                    objectName: "composer-thumbs"
                    visible: controller.pictureCount > 0
                    width: parent.width
                    height: visible ? 96 : 0
                    orientation: ListView.Horizontal
                    spacing: 8
                    clip: true
                    model: controller.thumbs
                    delegate: Item {
                        id: thumb
                        required property string modelData
                        required property int index
                        objectName: "composer-thumb-" + index
                        width: 96
                        height: 96
                        Rectangle {
                            anchors.fill: parent
                            radius: 12
                            clip: true
                            color: Theme.tokens.surface2
                            Image {
                                anchors.fill: parent
                                source: thumb.modelData
                                fillMode: Image.PreserveAspectCrop
                                asynchronous: true
                            }
                        }
                        Rectangle {
                            objectName: "composer-thumb-remove-" + thumb.index
                            anchors { top: parent.top; right: parent.right; margins: 2 }
                            width: 20
                            height: 20
                            radius: 10
                            color: Qt.rgba(0, 0, 0, 0.6)
                            KitIcon { anchors.centerIn: parent; name: "close"; size: 16; color: "white" }
                            MouseArea { anchors.fill: parent; onClicked: controller.removePicture(thumb.index) }
                        }
                    }
                }

                L.Text {
                    objectName: "composer-note"
                    width: parent.width
                    topPadding: 2
                    english: controller.note()
                    wrapMode: Text.Wrap
                    lineHeight: 1.4
                    color: Theme.tokens.muted
                    font.pixelSize: 12
                }
            }
        }
    }
}
