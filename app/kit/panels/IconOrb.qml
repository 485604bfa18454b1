import QtQuick
import Velkani.Theme
import Velkani.Kit

// The icon badge of panel rows and dialog heads: no disc, the icon centred
// at 0.6 times the diameter. Only the danger accent changes its colour;
// otherwise the skin's settings icon colour, else white inside a dark
// settings page, else the tokens' green.
Item {
    id: orb

    property string icon
    property color accent: KitTokens.tokens.brand
    property real diameter: 42
    readonly property bool whiteTone: Theme.dark && KitScopes.insideSettingsTone(parent)
    readonly property color skinIcon: KitInk.settingsIcon(KitInk.revision)

    implicitWidth: diameter
    implicitHeight: diameter

    KitIcon {
        objectName: "icon-orb-glyph"
        anchors.centerIn: parent
        name: orb.icon
        size: orb.diameter * 0.6
        color: Qt.colorEqual(orb.accent, KitTokens.tokens.danger) ? KitTokens.tokens.danger
            : orb.skinIcon.a > 0 ? orb.skinIcon
            : orb.whiteTone ? "white" : KitTokens.tokens.green
    }
}
