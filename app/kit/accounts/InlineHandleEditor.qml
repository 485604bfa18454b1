import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Kit

// The user's handle with a pencil beside it; the pencil or the text turns
// the line in place into a field with save and cancel buttons. The owner's
// save function (set on `edit`) answers a sentence, shown under the field,
// or none, which closes the field.
Item {
    id: editor

    property string handle
    property string placeholder
    property bool centred: false
    property real fontSize: 14
    readonly property InlineHandleEdit edit: InlineHandleEdit {
        handle: editor.handle
        onStarted: Qt.callLater(() => { if (input) input.forceActiveFocus() })
    }
    readonly property bool hasHandle: handle !== ""
    // The room the editing row may take, at most 340 px.
    property real availableWidth: parent ? parent.width : 340

    implicitWidth: edit.editing ? editing.implicitWidth : viewing.implicitWidth
    implicitHeight: edit.editing ? editing.implicitHeight : viewing.implicitHeight

    component Pencil: Item {
        implicitWidth: 32
        implicitHeight: 32

        KitIcon {
            anchors.centerIn: parent
            name: "edit"
            size: 18
            color: KitTokens.tokens.ink2
        }
    }

    Row {
        id: viewing
        visible: !editor.edit.editing
        x: editor.centred ? (editor.width - width) / 2 : 0
        spacing: 2

        Pencil {
            objectName: "handle-edit-balance"
            visible: editor.centred
            opacity: 0
            Accessible.ignored: true
        }
        L.Text {
            objectName: "handle-text"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, Math.max(0, editor.availableWidth - 68))
            english: editor.hasHandle ? ":" + editor.handle : editor.placeholder
            untranslated: editor.hasHandle
            elide: Text.ElideRight
            maximumLineCount: 1
            color: editor.hasHandle ? KitTokens.tokens.ink : KitTokens.tokens.muted
            font.pixelSize: editor.fontSize
            font.weight: editor.hasHandle ? Font.ExtraBold : Font.Bold

            TapHandler { onTapped: editor.edit.start() }
        }
        Pencil {
            objectName: "handle-edit"
            anchors.verticalCenter: parent.verticalCenter
            ToolTip.visible: pencilArea.containsMouse
            ToolTip.delay: 600
            ToolTip.text: L.Lang.translate("Edit :Handle", L.Lang.revision)

            MouseArea {
                id: pencilArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: editor.edit.start()
            }
        }
    }

    Column {
        id: editing
        visible: editor.edit.editing
        x: editor.centred ? (editor.width - width) / 2 : 0
        spacing: 6

        Row {
            width: Math.min(340, editor.availableWidth)
            spacing: 6

            Row {
                width: parent.width - 6 - save.width - cancel.width - 6
                anchors.verticalCenter: parent.verticalCenter

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: ":"
                    color: KitTokens.tokens.ink
                    font.pixelSize: editor.fontSize
                    font.weight: Font.ExtraBold
                }
                TextField {
                    id: input
                    objectName: "handle-field"
                    width: parent.width - 8
                    anchors.verticalCenter: parent.verticalCenter
                    padding: 2
                    background: null
                    text: editor.edit.text
                    maximumLength: 21
                    enabled: !editor.edit.busy
                    color: KitTokens.tokens.ink
                    font.pixelSize: editor.fontSize
                    font.weight: Font.ExtraBold
                    placeholderText: L.Lang.translate("YourVelkaniHandle", L.Lang.revision)
                    placeholderTextColor: KitTokens.tokens.muted
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                    onTextEdited: editor.edit.text = text
                    onAccepted: editor.edit.save()
                }
            }
            Item {
                id: save
                objectName: "handle-save"
                width: 36
                height: 36
                anchors.verticalCenter: parent.verticalCenter
                ToolTip.visible: saveArea.containsMouse
                ToolTip.delay: 600
                ToolTip.text: L.Lang.translate("Save :Handle", L.Lang.revision)

                Rectangle {
                    anchors.fill: parent
                    radius: 18
                    color: KitTokens.tokens.brand

                    PressOverlay { radius: 18; ink: KitTokens.tokens.onBrand; pressed: saveArea.pressed }
                }
                KitSpinner {
                    objectName: "handle-save-spinner"
                    anchors.centerIn: parent
                    visible: editor.edit.busy
                    size: 36 - 18
                    stroke: 2
                    color: KitTokens.tokens.onBrand
                }
                KitIcon {
                    anchors.centerIn: parent
                    visible: !editor.edit.busy
                    name: "check"
                    size: 22
                    color: KitTokens.tokens.onBrand
                }
                MouseArea {
                    id: saveArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: editor.edit.save()
                }
            }
            Item {
                id: cancel
                objectName: "handle-cancel"
                width: 32
                height: 32
                anchors.verticalCenter: parent.verticalCenter
                ToolTip.visible: cancelArea.containsMouse
                ToolTip.delay: 600
                ToolTip.text: L.Lang.translate("Keep the current :Handle", L.Lang.revision)

                KitIcon {
                    anchors.centerIn: parent
                    name: "close"
                    size: 20
                    color: KitTokens.tokens.muted
                }
                MouseArea {
                    id: cancelArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: editor.edit.cancel()
                }
            }
        }
        L.Text {
            objectName: "handle-error"
            visible: editor.edit.error !== ""
            width: Math.min(340, parent.width)
            english: editor.edit.error
            wrapMode: Text.Wrap
            horizontalAlignment: editor.centred ? Text.AlignHCenter : Text.AlignLeft
            color: KitTokens.tokens.danger
            font.pixelSize: Math.round(12.5)
        }
    }
}
