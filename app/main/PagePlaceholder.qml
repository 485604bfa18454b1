import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// Stands in for a page or sheet that is not built yet: the kit's app bar
// (with its Home mark when pushed on the root navigator), its route name and
// a way to close it without an answer.
ScreenPlaceholder {
    id: page

    signal closeRequested()

    VelkaniAppBar {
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

    VelkaniButton {
        objectName: "close"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 32 }
        label: "Close"
        onClicked: page.closeRequested()
    }
}
