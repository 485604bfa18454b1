import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// The footer of a bubble: "edited · " and the time, and for the user's own
// messages the delivery status after 5 px.
Row {
    id: footer

    property string text
    property color color
    property bool statusShown: false
    property string status
    property bool expired: false

    spacing: 5
    height: Math.max(time.implicitHeight, statusShown ? 13 : 0)

    L.Text {
        id: time
        objectName: "bubble-time"
        anchors.verticalCenter: parent.verticalCenter
        english: footer.text
        untranslated: true
        color: footer.color
        font.pixelSize: Math.round(11.5)
    }

    // Only the user's own messages make their status icon.
    Loader {
        active: footer.statusShown
        visible: active
        anchors.verticalCenter: parent.verticalCenter
        sourceComponent: MessageStatusIcon {
            size: 13
            status: footer.status
            expired: footer.expired
        }
    }
}
