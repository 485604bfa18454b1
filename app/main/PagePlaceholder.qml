import QtQuick
import Velkani.Kit

// Stands in for a page or sheet that is not built yet: its route name and a
// way to close it without an answer.
ScreenPlaceholder {
    id: page

    signal closeRequested()

    VelkaniButton {
        objectName: "close"
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 32 }
        label: "Close"
        onClicked: page.closeRequested()
    }
}
