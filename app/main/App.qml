import QtQuick
import Velkani.Theme
import Velkani.L10n as L

// The app widget's shell: the first screen as the base layer and the
// app-wide layers over it, bottom to top, as the app widget lists them.
Item {
    id: shell

    required property QtObject app

    objectName: app.key
    anchors.fill: parent

    ScreenPlaceholder {
        objectName: "screen." + name
        name: shell.app.firstScreen
        anchors.fill: parent
    }

    Repeater {
        model: shell.app.layerNames

        delegate: ScreenPlaceholder {
            required property string modelData
            required property int index

            objectName: "layer." + modelData
            name: modelData
            placement: shell.app.layerPlacements[index] ?? "fill"
            // The launch overlay fades once the state is ready.
            visible: modelData !== "LaunchOverlay" || !shell.app.bootReady
        }
    }

    Rectangle {
        id: notice
        objectName: "shell.notice"
        property string kind: "info"
        anchors { top: parent.top; horizontalCenter: parent.horizontalCenter; topMargin: 16 }
        width: Math.min(parent.width - 32, noticeText.implicitWidth + 32)
        height: 44
        radius: 12
        visible: noticeText.english !== ""
        color: kind === "error" ? Theme.tokens.danger : kind === "success" ? Theme.tokens.success : Theme.tokens.surface2

        L.Text {
            id: noticeText
            anchors.centerIn: parent
            color: Theme.tokens.ink
        }

        Timer {
            id: noticeTimer
            interval: 4000
            onTriggered: noticeText.english = ""
        }
    }

    Connections {
        target: shell.app
        function onNoticeShown(text, kind) {
            notice.kind = kind
            noticeText.english = text
            noticeTimer.restart()
        }
    }
}
