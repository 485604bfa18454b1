import QtQuick
import QtQuick.Layouts
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The group call bar above the list: the group's call, voice or video, how
// many are in it, and "Join" or "Return" (a spinner while joining). Empty
// while the group has no call.
Rectangle {
    id: bar

    property alias controller: calls.controller
    // The screen's group call entry: the header's call buttons start here.
    readonly property GroupCallBarController calls: calls

    objectName: "group-call-bar"
    visible: calls.shown
    implicitHeight: calls.shown ? 52 : 0
    gradient: Gradient {
        orientation: Gradient.Horizontal
        GradientStop { position: 0; color: Qt.rgba(Theme.tokens.brand.r, Theme.tokens.brand.g, Theme.tokens.brand.b, 0.16) }
        GradientStop { position: 1; color: Qt.rgba(Theme.tokens.accent.r, Theme.tokens.accent.g, Theme.tokens.accent.b, 0.16) }
    }

    GroupCallBarController {
        id: calls
        page: bar
    }

    RowLayout {
        anchors { fill: parent; leftMargin: 16; rightMargin: 12 }
        spacing: 10
        KitIcon {
            name: calls.video ? "videocam" : "phone"
            size: 20
            color: Theme.tokens.ink
        }
        L.Text {
            objectName: "group-call-line"
            english: calls.line
            untranslated: true
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 14
            color: Theme.tokens.ink
            Layout.fillWidth: true
        }
        Item {
            implicitWidth: joinButton.implicitWidth
            implicitHeight: joinButton.implicitHeight
            // Disabled while a join is under way, its spinner in place of the label.
            VelkaniButton {
                id: joinButton
                objectName: "group-call-join"
                anchors.centerIn: parent
                enabled: !calls.busy
                label: calls.buttonLabel
                opacity: calls.busy ? 0.6 : 1
                onClicked: calls.join()
            }
            KitSpinner {
                objectName: "group-call-joining"
                anchors.centerIn: parent
                visible: calls.busy
                size: 18
            }
        }
    }
}
