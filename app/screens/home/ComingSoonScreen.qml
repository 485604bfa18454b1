import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// A feature that is not in this build: the logo, "<title> is coming", the
// text and a pill saying so. `asTab` shows it as a home tab, without the
// bar a pushed page has.
Rectangle {
    id: screen

    property string title
    property string text
    property bool asTab: false

    objectName: "coming-soon"
    color: Theme.tokens.page

    VelkaniAppBar {
        visible: !screen.asTab
        width: parent.width
        navigator: screen.StackView.view
        color: "transparent"
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 0

        VelkaniLogo {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 72
        }
        Item { width: 1; height: 20 }
        Text {
            objectName: "coming-soon-title"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L.Lang.translate("{0} is coming", L.Lang.revision).replace("{0}", L.Lang.translate(screen.title, L.Lang.revision))
            color: Theme.tokens.ink
            font.pixelSize: 22
            font.weight: Font.ExtraBold
        }
        Item { width: 1; height: 10 }
        L.Text {
            objectName: "coming-soon-text"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            english: screen.text
            color: Theme.tokens.ink2
            font.pixelSize: 14
        }
        Item { width: 1; height: 20 }
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: pill.implicitWidth + 24
            height: pill.implicitHeight + 10
            radius: height / 2
            color: "transparent"
            border.color: Theme.tokens.border

            L.Text {
                id: pill
                objectName: "coming-soon-pill"
                anchors.centerIn: parent
                english: "Not available in this build"
                color: Theme.tokens.muted
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
    }
}
