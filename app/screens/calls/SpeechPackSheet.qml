import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The speech model's download: a progress bar, indeterminate until the
// first fraction, and the words under it. The user may close it early;
// the download goes on and its outcome still shows.
DesktopRoute {
    id: route

    property string title
    readonly property alias progress: progress

    objectName: "speech-pack-sheet"

    SpeechPackProgress { id: progress }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.45)
        MouseArea { anchors.fill: parent; onClicked: route.close() }
    }
    ChromeSurface {
        anchors.centerIn: parent
        // Presses on the panel stay on it and never reach the scrim.
        MouseArea { anchors.fill: parent }
        width: Math.min(parent.width - 48, 400)
        height: column.implicitHeight + 40
        Column {
            id: column
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 12
            Text {
                text: route.title
                font.pixelSize: 17
                font.bold: true
                color: Theme.tokens.ink
            }
            ProgressBar {
                objectName: "speech-pack-progress"
                width: parent.width
                height: 6
                indeterminate: !progress.started
                value: progress.fraction
            }
            Text {
                objectName: "speech-pack-text"
                text: progress.text
                font.pixelSize: 13
                color: Theme.tokens.muted
            }
        }
    }
}
