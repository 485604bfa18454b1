import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Kit

// A sheet on the call layer's own stack: a scrim over the call and a
// centred panel with a title and the content; a tap on the scrim or Escape
// closes it. `close()` takes it off the stack.
Item {
    id: sheet

    property string heading
    default property alias content: body.data
    readonly property real contentWidth: panel.width - 40

    signal closed()

    function close() {
        if (StackView.view && StackView.view.currentItem === sheet)
            StackView.view.pop()
        closed()
    }

    focus: true
    Keys.onEscapePressed: close()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
        TapHandler { onTapped: sheet.close() }
    }
    Rectangle {
        id: panel
        objectName: "call.sheet-panel"
        anchors.centerIn: parent
        width: Math.min(sheet.width - 32, 440)
        height: Math.min(sheet.height - 48, headingText.height + body.childrenRect.height + 56)
        radius: 20
        color: KitTokens.tokens.surface
        border.width: 1
        border.color: KitTokens.tokens.border
        // Taps inside the panel stay in it.
        TapHandler {}

        L.Text {
            id: headingText
            objectName: "call.sheet-title"
            x: 20
            y: 18
            width: parent.width - 40
            english: sheet.heading
            elide: Text.ElideRight
            font.pixelSize: 18
            font.bold: true
            color: KitTokens.tokens.ink
        }
        Flickable {
            x: 20
            y: headingText.y + headingText.height + 14
            width: parent.width - 40
            height: parent.height - y - 20
            contentHeight: body.childrenRect.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: body
                width: parent.width
                spacing: 0
            }
        }
    }
}
