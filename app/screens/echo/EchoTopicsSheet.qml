import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The Conductor's topic picker: up to three topics, saved only with at
// least one. Closes with the selection, or with nothing when dismissed.
DesktopRoute {
    id: route

    property var selection: []

    ChromeSurface {
        id: panel
        objectName: "echo-topics-sheet"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: Math.min(520, parent.width - 24)
        height: column.implicitHeight + 32

        SheetCloseButton { anchors { right: parent.right; rightMargin: 8; top: parent.top; topMargin: 6 } }

        Column {
            id: column
            x: 20
            y: 16
            width: parent.width - 40
            spacing: 14

            L.Text {
                english: "Topics — up to 3"
                color: Theme.tokens.ink
                font.pixelSize: 17
                font.weight: Font.ExtraBold
            }
            TopicPicker {
                objectName: "echo-topics-picker"
                width: parent.width
                selected: route.selection
                onPicked: codes => route.selection = codes
            }
            GradientButton {
                objectName: "echo-topics-save"
                width: parent.width
                label: "Save"
                icon: "arrow_forward"
                enabled: route.selection.length > 0
                onClicked: route.finish(Array.from(route.selection))
            }
        }
    }
}
