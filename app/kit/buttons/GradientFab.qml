import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n
import Velkani.Kit

// The round gradient action button, 58 px, with an optional tooltip.
Item {
    id: fab

    property string icon
    property string tooltip

    signal clicked()

    implicitWidth: 58
    implicitHeight: 58
    opacity: enabled ? 1 : 0.5

    Behavior on opacity { NumberAnimation { duration: 150 } }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        gradient: LivingGradient {}
    }

    KitIcon {
        anchors.centerIn: parent
        name: fab.icon
        size: 26
        color: KitTokens.tokens.onBrand
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: fab.clicked()
    }

    ToolTip.visible: fab.tooltip !== "" && area.containsMouse
    ToolTip.text: Lang.translate(fab.tooltip, Lang.revision)
}
