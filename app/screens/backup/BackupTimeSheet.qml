import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// The time picker of the backup plan: an hour and a minute wheel and
// "Done", which closes the sheet with {hour, minute}.
Column {
    id: picker

    property int hour: 2
    property int minute: 0

    objectName: "backup-time-picker"
    width: parent ? parent.width : 320
    spacing: 12
    bottomPadding: 16

    function two(n) { return (n < 10 ? "0" : "") + n }

    L.Text {
        anchors.horizontalCenter: parent.horizontalCenter
        english: "Back up at"
        font.pixelSize: 14
        color: KitTokens.tokens.muted
    }

    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12

        Tumbler {
            id: hours
            objectName: "backup-time-hours"
            model: 24
            currentIndex: picker.hour
            visibleItemCount: 5
            delegate: L.Text {
                required property int index
                english: picker.two(index)
                untranslated: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 20
                color: KitTokens.tokens.ink
                opacity: 1.0 - Math.abs(Tumbler.displacement) / (hours.visibleItemCount / 2)
            }
        }
        L.Text {
            anchors.verticalCenter: parent.verticalCenter
            english: ":"
            untranslated: true
            font.pixelSize: 20
            color: KitTokens.tokens.ink
        }
        Tumbler {
            id: minutes
            objectName: "backup-time-minutes"
            model: 60
            currentIndex: picker.minute
            visibleItemCount: 5
            delegate: L.Text {
                required property int index
                english: picker.two(index)
                untranslated: true
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 20
                color: KitTokens.tokens.ink
                opacity: 1.0 - Math.abs(Tumbler.displacement) / (minutes.visibleItemCount / 2)
            }
        }
    }

    VelkaniButton {
        objectName: "backup-time-done"
        anchors.horizontalCenter: parent.horizontalCenter
        label: "Done"
        onClicked: {
            const route = KitScopes.routeOf(picker)
            if (route)
                route.finish({ hour: hours.currentIndex, minute: minutes.currentIndex })
        }
    }
}
