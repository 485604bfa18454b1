import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit
import Velkani.L10n

// A round tappable icon of the composer: filled in the brand colour (the
// send button) or bare with the accent icon. `english` is its tooltip and
// accessibility label.
Item {
    id: button

    property string icon
    property bool iconFilled: false
    property bool filled: false
    property real diameter: 34
    property real iconSize: 24
    property string english

    signal tapped
    signal held

    implicitWidth: diameter
    implicitHeight: diameter
    Accessible.role: Accessible.Button
    Accessible.name: Lang.translate(english, Lang.revision)
    ToolTip.visible: english !== "" && area.containsMouse
    ToolTip.text: Accessible.name
    ToolTip.delay: 600

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: button.filled ? KitTokens.tokens.brand : "transparent"
        opacity: area.pressed ? 0.8 : 1
    }
    ComposerIcon {
        anchors.centerIn: parent
        name: button.icon
        filled: button.iconFilled
        size: button.iconSize
        color: button.filled ? KitTokens.tokens.onBrand : KitTokens.tokens.green
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.tapped()
        onPressAndHold: button.held()
    }
}
