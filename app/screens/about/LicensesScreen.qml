import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// The open-source licences: the application's name and version, then each
// library this build links with its licence.
Rectangle {
    id: screen

    property string versionText

    // [library, what it does here, licence]
    readonly property var libraries: [
        ["Qt 6", "The window, the screens and the event loop", "LGPL-3.0-only"],
        ["QCoro", "Coroutines over Qt", "MIT"],
        ["OpenSSL 3", "Cryptographic primitives and TLS", "Apache-2.0"],
        ["SQLite", "The message database", "Public domain"],
        ["libargon2", "Key stretching", "CC0-1.0 or Apache-2.0"],
        ["nlohmann/json", "Stored and wire JSON", "MIT"],
        ["http-parser", "Parsing HTTP answers", "MIT"],
        ["wslay", "The live WebSocket channel", "MIT"],
        ["libsecret", "The secure settings store", "LGPL-2.1-or-later"],
        ["GStreamer", "Calls, media and video", "LGPL-2.1-or-later"],
        ["libnice", "Connectivity for calls", "MPL-1.1 or LGPL-2.1"],
        ["libssh", "SFTP backup places", "LGPL-2.1-or-later"],
        ["libcurl", "E-mail backup places", "curl"],
        ["PulseAudio (libpulse)", "Call recording", "LGPL-2.1-or-later"],
        ["PocketSphinx", "Speech transcription on this device", "BSD-2-Clause"],
    ]

    objectName: "licenses-screen"
    color: Theme.tokens.page

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: screen.StackView.view
        color: "transparent"
        title: Component {
            L.Text {
                english: "Open-source licenses"
                color: Theme.tokens.ink
                font.pixelSize: 18
                font.bold: true
            }
        }
    }

    ListView {
        id: list
        objectName: "licenses.list"
        anchors { top: bar.bottom; bottom: parent.bottom; horizontalCenter: parent.horizontalCenter }
        width: Math.min(parent.width - 32, 640)
        clip: true
        model: screen.libraries
        header: Column {
            width: list.width
            topPadding: 16
            bottomPadding: 12
            spacing: 4
            L.Text {
                objectName: "licenses.name"
                english: "Velkani"
                untranslated: true
                color: Theme.tokens.ink
                font.pixelSize: 22
                font.bold: true
            }
            L.Text {
                objectName: "licenses.version"
                english: screen.versionText
                untranslated: true
                color: Theme.tokens.muted
                font.pixelSize: 13
            }
        }
        delegate: Item {
            required property var modelData
            required property int index
            objectName: "licenses.row"
            width: list.width
            height: rowTexts.implicitHeight + 20
            Rectangle {
                visible: index > 0
                width: parent.width
                height: 1
                color: Theme.tokens.border
            }
            Column {
                id: rowTexts
                y: 10
                width: parent.width - licence.width - 12
                spacing: 2
                L.Text {
                    english: modelData[0]
                    untranslated: true
                    color: Theme.tokens.ink
                    font.pixelSize: 15
                    font.bold: true
                }
                L.Text {
                    width: parent.width
                    english: modelData[1]
                    wrapMode: Text.Wrap
                    color: Theme.tokens.ink2
                    font.pixelSize: 13
                }
            }
            L.Text {
                id: licence
                objectName: "licenses.licence"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                english: modelData[2]
                untranslated: true
                color: Theme.tokens.brand
                font.pixelSize: 13
                font.bold: true
            }
        }
    }
}
