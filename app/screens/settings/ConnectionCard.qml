import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Relay connection": where this identity stands with the relay, a health
// test, my account id and, with the testing tools on, the relay URL.
Column {
    id: card

    objectName: "connection-card"
    spacing: 8
    topPadding: 12
    bottomPadding: 12

    ConnectionCardController { id: connection }

    readonly property color tone: connection.statusTone === "danger" ? Theme.tokens.danger
        : connection.statusTone === "success" ? Theme.tokens.success
        : connection.statusTone === "accent" ? Theme.tokens.accent : Theme.tokens.muted

    L.Text {
        english: "Relay connection"
        font.pixelSize: 16
        font.bold: true
        color: Theme.tokens.ink
    }
    L.Text {
        width: card.width
        english: connection.subtitle
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Theme.tokens.muted
    }
    Row {
        objectName: "connection.url-row"
        visible: connection.testingTools
        width: card.width
        spacing: 4
        L.Text {
            english: "Relay URL  "
            font.pixelSize: 13
            color: Theme.tokens.ink2
        }
        Text {
            objectName: "connection.url"
            width: parent.width - 120
            text: connection.relayUrl
            elide: Text.ElideRight
            font.pixelSize: 13
            color: Theme.tokens.ink
        }
        KitIcon {
            objectName: "connection.url-edit"
            name: "edit"
            size: 16
            color: Theme.tokens.ink2
            TapHandler { onTapped: connection.editRelayUrl(card) }
        }
    }
    Row {
        spacing: 8
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 9
            height: 9
            radius: 4.5
            color: card.tone
        }
        L.Text {
            objectName: "connection.status"
            anchors.verticalCenter: parent.verticalCenter
            english: connection.statusText
            font.pixelSize: 14
            font.bold: true
            color: card.tone
        }
        KitTextButton {
            objectName: "connection.test"
            anchors.verticalCenter: parent.verticalCenter
            label: "Test"
            ink: Theme.tokens.brand
            onClicked: connection.test(card)
        }
    }
    AccountIdCard {
        visible: connection.accountId !== ""
        width: card.width
        accountId: connection.accountId
        label: "Your Account ID \u00b7 tap to copy"
        copiedMessage: "Account ID copied \u2014 paste it on the other device"
    }
    L.Text {
        visible: connection.errorText !== ""
        width: card.width
        english: connection.errorText
        untranslated: true
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.tokens.danger
    }
    L.Text {
        width: card.width
        english: connection.testingTools
            ? "Connected to the Velkani relay by default \u2014 no setup needed. Advanced: enter a custom relay URL (e.g. a local server) for development."
            : "Connected to the Velkani relay by default \u2014 no setup needed."
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.tokens.muted
    }
}
