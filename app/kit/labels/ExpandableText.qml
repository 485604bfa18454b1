import QtQuick
import Velkani.L10n as L
import Velkani.Kit

// A paragraph that shows its first lines and opens fully on a tap. A text
// that fits shows in full with no arrow and takes no taps.
Item {
    id: expandable

    property string text
    property int maxLines: 3
    property bool open: false
    property alias font: body.font
    property color colour: KitTokens.tokens.ink

    readonly property bool overflows: probe.lineCount > maxLines

    implicitHeight: body.implicitHeight

    // Measures the whole text at the width the open paragraph will have.
    L.Text {
        id: probe
        visible: false
        width: Math.max(0, expandable.width - 34)
        english: expandable.text
        font: body.font
        wrapMode: Text.Wrap
    }

    L.Text {
        id: body
        objectName: expandable.overflows ? "expandable-text" : ""
        width: expandable.overflows ? Math.max(0, expandable.width - 34) : expandable.width
        english: expandable.text
        wrapMode: Text.Wrap
        elide: Text.ElideRight
        maximumLineCount: expandable.overflows && !expandable.open ? expandable.maxLines : 100000
        color: expandable.colour
    }

    Text {
        objectName: "expandable-chevron"
        visible: expandable.overflows
        x: expandable.width - 28
        width: 28
        horizontalAlignment: Text.AlignHCenter
        text: "\u2304"
        font.pixelSize: 22
        color: KitTokens.tokens.muted
        rotation: expandable.open ? 180 : 0

        Behavior on rotation { NumberAnimation { duration: 180 } }
    }

    Accessible.role: overflows ? Accessible.Button : Accessible.StaticText

    TapHandler {
        enabled: expandable.overflows
        onTapped: expandable.open = !expandable.open
    }
}
