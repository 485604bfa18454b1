import QtQuick
import Velkani.Kit
import Velkani.L10n as L

// The round menu button on a bubble's inner top corner: a chevron on the
// surface colour in a ring of the living gradient.
Item {
    id: chevron

    property string messageId
    signal activated()

    objectName: "bubble-chevron-" + messageId
    width: 22
    height: 22
    Accessible.role: Accessible.Button
    Accessible.name: L.Lang.translate("Message menu", L.Lang.revision)

    CardShadow {
        anchors.fill: parent
        radius: 11
        offsetY: 1
        blur: 4
        color: Qt.rgba(KitTokens.tokens.shadow.r, KitTokens.tokens.shadow.g, KitTokens.tokens.shadow.b,
            KitTokens.tokens.shadow.a * 0.25)
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        gradient: LivingGradient {}
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: 1.4
        radius: width / 2
        color: KitTokens.tokens.surface
    }
    BubbleIcon {
        anchors.centerIn: parent
        name: "expand_more"
        size: 14
        color: KitTokens.tokens.ink2
    }
    MouseArea {
        anchors.fill: parent
        onClicked: chevron.activated()
    }
}
