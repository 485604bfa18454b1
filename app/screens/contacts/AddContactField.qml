import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Kit

// A field of the add contact sheet: a rounded box on the second surface
// with a leading glyph and a borderless one-line text field.
Rectangle {
    id: field

    property string fieldKey
    // English; translated here, since the text field does not translate.
    property string hint
    property Component leading
    property alias text: input.text

    implicitHeight: input.implicitHeight
    radius: 12
    color: KitTokens.tokens.surface2
    border.width: 1
    border.color: KitTokens.tokens.border

    Loader {
        id: lead
        anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
        sourceComponent: field.leading
    }

    TextField {
        id: input
        objectName: field.fieldKey
        anchors { left: lead.right; leftMargin: 10; right: parent.right; rightMargin: 14 }
        background: null
        leftPadding: 0
        rightPadding: 0
        topPadding: 13
        bottomPadding: 13
        font.pixelSize: Math.round(14.5)
        color: KitTokens.tokens.ink
        placeholderText: L.Lang.translate(field.hint, L.Lang.revision)
        placeholderTextColor: KitTokens.tokens.muted
        selectByMouse: true
    }
}
