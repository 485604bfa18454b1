import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Kit

// A filter pill: optional icon (a KitIcon name), the label (always when there is no icon) and
// an optional count. Disabled capsules are drawn faint and take no taps.
Rectangle {
    id: capsule

    property string label
    property string icon
    property string count
    property bool selected: false
    property bool enabled: true
    property bool compact: false
    property bool showLabel: true

    signal tapped()

    readonly property color content: selected ? KitTokens.tokens.onBrand : KitTokens.tokens.ink2
    readonly property bool labelShown: showLabel || icon === ""

    implicitWidth: row.implicitWidth + 2 * (compact ? 12 : 14)
    implicitHeight: compact ? 32 : 36
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    opacity: enabled ? 1 : 0.45
    // The accent fill (the living stops, the brand colour twice).
    color: selected ? KitTokens.tokens.brand : KitTokens.tokens.surface
    border.width: selected ? 0 : 1
    border.color: KitTokens.tokens.divider

    Behavior on color { ColorAnimation { duration: 160 } }
    Behavior on implicitHeight { NumberAnimation { duration: 160 } }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6

        KitIcon {
            visible: capsule.icon !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: capsule.icon
            size: 18
            color: capsule.content
        }

        L.Text {
            objectName: capsule.objectName !== "" ? capsule.objectName + "-label" : ""
            visible: capsule.labelShown
            english: capsule.label
            font.pixelSize: 14
            font.weight: capsule.selected ? Font.ExtraBold : Font.DemiBold
            color: capsule.content
        }

        Text {
            visible: capsule.count !== ""
            text: capsule.count
            font.pixelSize: 12
            font.weight: Font.Bold
            color: capsule.selected ? Qt.rgba(KitTokens.tokens.onBrand.r, KitTokens.tokens.onBrand.g, KitTokens.tokens.onBrand.b, 0.85)
                : KitTokens.tokens.muted
        }
    }

    ToolTip.visible: !showLabel && hover.hovered
    ToolTip.text: L.Lang.translate(label, L.Lang.revision)

    HoverHandler { id: hover }

    TapHandler {
        enabled: capsule.enabled
        onTapped: capsule.tapped()
    }
}
