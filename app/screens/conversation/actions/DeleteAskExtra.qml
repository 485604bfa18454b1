import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// Under the question before a delete: who keeps the original, and the box
// that stops the questions.
Column {
    width: parent ? parent.width : 320
    spacing: 10
    topPadding: 6

    L.Text {
        objectName: "delete-kept-note"
        visible: DeleteAsk.note !== ""
        x: 24
        width: parent.width - 48
        english: DeleteAsk.note
        wrapMode: Text.Wrap
        font.pointSize: 13.5
        font.weight: Font.DemiBold
        color: KitTokens.tokens.ink
    }

    Row {
        objectName: "delete-stop-asking"
        visible: DeleteAsk.offerStop
        x: 24
        spacing: 10

        Rectangle {
            width: 20
            height: 20
            radius: 5
            anchors.verticalCenter: parent.verticalCenter
            color: DeleteAsk.stopAsking ? KitTokens.tokens.brand : "transparent"
            border.color: DeleteAsk.stopAsking ? KitTokens.tokens.brand : KitTokens.tokens.ink2
            border.width: 1.5
            KitIcon {
                visible: DeleteAsk.stopAsking
                anchors.centerIn: parent
                name: "check"
                size: 16
                color: "white"
            }
        }
        L.Text {
            anchors.verticalCenter: parent.verticalCenter
            english: "Don’t ask me again"
            font.pointSize: 13.5
            color: KitTokens.tokens.ink2
        }
        Accessible.role: Accessible.CheckBox
        Accessible.checked: DeleteAsk.stopAsking
        TapHandler { onTapped: DeleteAsk.stopAsking = !DeleteAsk.stopAsking }
    }
}
