import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The next message's lifetime, opened by name with the `composer`: every
// choice but the week, the armed one checked; "Off" disarms it.
Rectangle {
    id: sheet

    property ComposerController composer: null

    objectName: "lifetime-sheet"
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
            KitIcon { anchors.verticalCenter: parent.verticalCenter; name: "lock"; size: 20; color: Theme.tokens.magenta }
            L.Text {
                anchors.verticalCenter: parent.verticalCenter
                english: "Disappear this message"
                font.pixelSize: 16
                font.weight: Font.Bold
                color: Theme.tokens.ink
            }
        }
        L.Text {
            x: 20
            width: parent.width - 40
            english: "Only THIS message self-destructs after the timer, on both sides — separate from the whole-chat timer."
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 13
            lineHeight: 1.35
            color: Theme.tokens.muted
        }
        Repeater {
            model: options.choices(false)
            delegate: EphemeralChoiceRow {
                required property var modelData
                objectName: "lifetime-" + modelData.seconds
                width: parent.width
                label: modelData.label
                current: sheet.composer !== null && modelData.seconds === sheet.composer.nextLifetimeSec
                onTapped: {
                    if (sheet.composer)
                        sheet.composer.nextLifetimeSec = modelData.seconds
                    if (sheet.StackView.view)
                        sheet.StackView.view.pop()
                }
            }
        }
    }
}
