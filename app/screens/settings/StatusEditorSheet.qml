import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The "Aham" sheet's body: the line, my earlier ones and suggestions as
// chips that fill the field, "Save" and, while a status is set, "Clear".
Column {
    id: body

    objectName: "status-editor"
    width: parent ? parent.width : 420
    leftPadding: 20
    rightPadding: 20
    topPadding: 4
    bottomPadding: 20
    spacing: 12

    readonly property real inner: width - leftPadding - rightPadding

    StatusEditorController { id: editor }

    function close() {
        const route = KitScopes.routeOf(body)
        if (route)
            route.finish(true)
    }

    component Chip: Rectangle {
        id: chip
        property string text
        property bool own: false
        implicitWidth: label.implicitWidth + 24
        implicitHeight: label.implicitHeight + 14
        radius: height / 2
        color: own ? Qt.rgba(Theme.tokens.accent.r, Theme.tokens.accent.g, Theme.tokens.accent.b, 0.12) : Theme.tokens.surface2
        border.color: own ? Qt.rgba(Theme.tokens.accent.r, Theme.tokens.accent.g, Theme.tokens.accent.b, 0.5) : Theme.tokens.border
        Text {
            id: label
            anchors.centerIn: parent
            text: chip.text
            color: chip.own ? Theme.tokens.ink : Theme.tokens.ink2
            font.pixelSize: Math.round(12.5)
            font.weight: Font.DemiBold
        }
        TapHandler {
            onTapped: {
                field.text = chip.text
                field.cursorPosition = field.length
            }
        }
    }

    component Heading: L.Text {
        color: Theme.tokens.ink2
        font.pixelSize: Math.round(11.5)
        font.bold: true
        font.letterSpacing: 0.3
    }

    L.Text {
        width: body.inner
        english: "One line your :Handles see with your name. Shared end-to-end encrypted and quantum-safe \u2014 the relay never sees it."
        wrapMode: Text.Wrap
        color: Theme.tokens.ink2
        font.pixelSize: 13
    }
    TextArea {
        id: field
        objectName: "status-field"
        width: body.inner
        text: editor.current
        wrapMode: TextEdit.Wrap
        color: Theme.tokens.ink
        placeholderText: L.Lang.translate("Say something\u2026", L.Lang.revision)
        placeholderTextColor: Theme.tokens.muted
        focus: true
        // A TextArea has no length limit of its own: typed or pasted text is cut here.
        onTextChanged: if (length > editor.maxLength) remove(editor.maxLength, length)
        Component.onCompleted: forceActiveFocus()
    }
    Text {
        objectName: "status-counter"
        anchors.right: parent.right
        anchors.rightMargin: body.rightPadding
        text: field.length + "/" + editor.maxLength
        color: Theme.tokens.muted
        font.pixelSize: 11
    }
    Heading {
        objectName: "status-earlier-heading"
        visible: editor.earlier.length > 0
        english: "Your earlier Ahams"
    }
    Flow {
        visible: editor.earlier.length > 0
        width: body.inner
        spacing: 8
        Repeater {
            model: editor.earlier
            Chip { required property string modelData; objectName: "status-earlier"; text: modelData; own: true }
        }
    }
    Heading {
        visible: editor.suggestions.length > 0
        english: "Or start from one of these"
    }
    Flow {
        visible: editor.suggestions.length > 0
        width: body.inner
        spacing: 8
        Repeater {
            model: editor.suggestions
            Chip { required property string modelData; objectName: "status-suggestion"; text: modelData }
        }
    }
    Item { width: 1; height: 12 }
    Row {
        spacing: 10
        VelkaniButton {
            objectName: "status-save"
            label: "Save"
            onClicked: {
                editor.save(body, field.text)
                body.close()
            }
        }
        VelkaniButton {
            objectName: "status-clear"
            visible: editor.hasStatus
            kind: "secondary"
            label: "Clear"
            onClicked: {
                const route = Sheets.confirm(body, {
                    title: "Clear your Aham?",
                    body: L.Lang.translate("Your :Handles will stop seeing a line beside your name. The Aham itself stays in your earlier Ahams, so you can set it again in one tap.", L.Lang.revision),
                    confirmLabel: "Clear",
                    icon: "close",
                    danger: true
                })
                route.finished.connect(confirmed => {
                    if (confirmed !== true || !body.visible)
                        return
                    editor.clear(body)
                    body.close()
                })
            }
        }
    }
}
