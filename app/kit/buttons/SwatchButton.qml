import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit

// The theme editor's swatch button: a colour chip and a palette icon.
Rectangle {
    id: button

    property color swatch
    property string label

    signal tapped()

    width: 68
    height: 36
    radius: 10
    color: KitTokens.tokens.surface2
    border.width: 1.25
    border.color: Theme.chrome.inputEdge
    Accessible.role: Accessible.Button
    Accessible.name: L.Lang.translate(label, L.Lang.revision)

    Rectangle {
        objectName: "swatch-chip"
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        radius: 6
        color: button.swatch
        border.width: 1
        border.color: KitTokens.tokens.divider
    }

    KitIcon {
        anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
        name: "palette"
        size: 19
        color: KitTokens.tokens.brand
    }

    TapHandler { onTapped: button.tapped() }
}
