import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// Stands in for a page the home pushes before it is built: its name, what
// it was opened with, the kit's bar while it is pushed, and a way back.
Rectangle {
    id: page

    property string name
    // The values the page was opened with, by name.
    property var args: ({})
    // Shown under the name: the value that tells this page apart.
    readonly property string detail: args.callName || args.contactId || args.echoId || ""
    readonly property bool pushed: StackView.view !== null

    objectName: "page." + name
    color: Theme.tokens.surface

    VelkaniAppBar {
        visible: page.pushed
        width: parent.width
        navigator: page.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                english: page.name
                untranslated: true
                color: Theme.tokens.ink
                font.pixelSize: 18
                font.bold: true
            }
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 8

        L.Text {
            anchors.horizontalCenter: parent.horizontalCenter
            english: page.name
            untranslated: true
            color: Theme.tokens.ink2
            font.pixelSize: 18
        }
        L.Text {
            objectName: "page-detail"
            anchors.horizontalCenter: parent.horizontalCenter
            english: page.detail
            untranslated: true
            color: Theme.tokens.muted
            font.pixelSize: 14
        }
    }

    VelkaniButton {
        objectName: "close"
        visible: page.pushed
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 32 }
        label: "Close"
        onClicked: page.StackView.view.pop()
    }
}
