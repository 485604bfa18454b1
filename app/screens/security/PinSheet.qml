import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// A titled sheet with the PIN pad; the caller's check decides when it closes
// with true. Dismissing it answers nothing.
SheetRoute {
    id: route

    readonly property PinSheetBody body: PinSheetBody {
        onAccepted: route.finish(true)
    }

    content: Component {
        Column {
            objectName: "pin-sheet"
            width: parent ? parent.width : 360
            topPadding: 8
            bottomPadding: 20
            spacing: 12

            L.Text {
                objectName: "pin-sheet.message"
                x: 24
                width: parent.width - 48
                visible: route.body.message !== ""
                horizontalAlignment: Text.AlignHCenter
                untranslated: true
                english: route.body.message
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.tokens.ink2
            }
            PinEntry {
                objectName: "pin-sheet.pad"
                anchors.horizontalCenter: parent.horizontalCenter
                length: route.body.length
                enabled: route.body.padEnabled
                errorText: route.body.errorText
                hintText: route.body.hintText
                resetCounter: route.body.attempts
                onDone: digits => route.body.submit(digits)
            }
        }
    }
}
