import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The chat's disappearing timer, opened by name with the chat's
// `contactId`: every choice, the current one checked. A choice closes the
// sheet and the screen says what changed.
Rectangle {
    id: sheet

    property alias contactId: options.contactId

    function choose(seconds) {
        const view = sheet.StackView.view
        if (view)
            view.pop()
        options.chooseChatTimer(view ? view : sheet, seconds)
    }

    objectName: "disappearing-sheet"
    color: Theme.tokens.surface

    EphemeralOptions {
        id: options
    }

    Column {
        width: Math.min(parent.width, 520)
        anchors.horizontalCenter: parent.horizontalCenter
        topPadding: 16
        bottomPadding: 16
        spacing: 10

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 8
            GradientIcon { anchors.verticalCenter: parent.verticalCenter; name: "lock"; size: 20 }
            L.Text {
                anchors.verticalCenter: parent.verticalCenter
                english: "Disappearing messages"
                font.pixelSize: 16
                font.weight: Font.Bold
                color: Theme.tokens.ink
            }
        }
        L.Text {
            x: 20
            width: parent.width - 40
            english: "New messages in this chat are deleted by both apps after the timer. Existing messages stay."
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 13
            lineHeight: 1.35
            color: Theme.tokens.muted
        }
        Repeater {
            model: options.choices(true)
            delegate: EphemeralChoiceRow {
                required property var modelData
                objectName: "disappear-" + modelData.seconds
                width: parent.width
                label: modelData.label
                current: modelData.seconds === options.chatTimer
                onTapped: sheet.choose(modelData.seconds)
            }
        }
    }
}
