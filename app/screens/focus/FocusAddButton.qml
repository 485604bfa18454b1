import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The round new-Focus button: it pushes the New Focus page.
Rectangle {
    id: button

    objectName: "focus-add"
    width: 30
    height: 30
    radius: 15
    gradient: LivingGradient {}

    Accessible.role: Accessible.Button
    Accessible.name: L.Lang.translate("New Focus", L.Lang.revision)

    KitIcon { anchors.centerIn: parent; name: "add"; size: 22; color: KitTokens.tokens.onBrand }
    PressOverlay { radius: 15; pressed: tap.pressed }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered
    ToolTip.text: L.Lang.translate("New Focus", L.Lang.revision)

    TapHandler {
        id: tap
        onTapped: HomeRoutes.pushPage(button, "NewFocusScreen")
    }
}
