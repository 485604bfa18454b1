import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// One line that shrinks (never grows) to the width it is given; the accent
// flag draws it in the accent colour.
Item {
    id: fit

    property string english
    property bool accent: false
    property color color: KitTokens.tokens.ink
    property alias font: label.font

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    L.Text {
        id: label
        anchors.centerIn: parent
        english: fit.english
        wrapMode: Text.NoWrap
        color: fit.accent ? KitTokens.tokens.green : fit.color
        scale: Math.min(1, fit.width / Math.max(1, implicitWidth))
    }
}
