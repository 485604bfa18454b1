import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Delivery health": what decides whether messages and calls reach this PC
// while Velkani is closed; an unknown value shows a faded OFF.
Column {
    id: card

    objectName: "delivery-health-card"
    spacing: 4
    topPadding: 12

    DeliveryHealthCardController { id: health }

    L.Text {
        english: "Delivery health"
        font.pixelSize: 16
        font.bold: true
        color: Theme.tokens.ink
    }
    L.Text {
        width: card.width
        english: "What decides whether messages and calls reach this PC while Velkani is closed. Checked again every time you come back."
        wrapMode: Text.Wrap
        font.pixelSize: 13
        color: Theme.tokens.muted
    }
    Repeater {
        model: health.rows
        PanelRow {
            required property var modelData
            objectName: "delivery." + modelData.key
            width: card.width
            icon: modelData.key === "notifications" ? "notifications" : modelData.key === "fsi" ? "phone" : "bolt"
            accent: modelData.known && !modelData.on ? Theme.tokens.danger : "transparent"
            title: modelData.title
            subtitle: modelData.subtitle
            trailing: Component {
                OnOffBadge {
                    objectName: "delivery-badge"
                    on: modelData.on
                    enabled: modelData.known
                }
            }
            tappable: modelData.tappable
            onTapped: health.open(modelData.key)
        }
    }
}
