import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L

// Stands in for a page or sheet that is not built yet: its route name and a
// way to close it without an answer.
ScreenPlaceholder {
    id: page

    signal closeRequested()

    Button {
        objectName: "close"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 32 }
        onClicked: page.closeRequested()
        contentItem: L.Text {
            english: "Close"
            color: Theme.tokens.onBrand
            horizontalAlignment: Text.AlignHCenter
        }
        background: Rectangle {
            implicitWidth: 120
            implicitHeight: 40
            radius: 20
            color: Theme.tokens.brand
        }
    }
}
