import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// One row of the contact page: its icon, the label with an optional second
// line, and an optional on/off badge. A tap chooses the row's key.
Item {
    id: row

    property string key
    property string label
    property string second
    property string icon
    property bool filled: false
    // "gradient", "primary" or "danger".
    property string tone: "gradient"
    property bool danger: false
    property bool hasBadge: false
    property bool badgeOn: false
    property string badgeKey

    signal chosen(string key)

    objectName: "profile-row-" + key
    implicitHeight: Math.max(icon.height, texts.implicitHeight, badge.visible ? badge.implicitHeight * badge.scale : 0)
        + 24
    Accessible.role: Accessible.Button
    Accessible.name: label

    PressOverlay {
        pressed: tap.pressed
        ink: KitTokens.tokens.ink
    }

    ProfileIcon {
        id: icon
        x: 11.75
        anchors.verticalCenter: parent.verticalCenter
        size: 22
        name: row.icon
        filled: row.filled
        color: row.tone === "danger" ? KitTokens.tokens.danger
            : row.tone === "primary" ? KitTokens.tokens.brand : KitTokens.tokens.green
    }

    Column {
        id: texts
        anchors { left: icon.right; leftMargin: 14; right: badge.visible ? badge.left : parent.right
            rightMargin: badge.visible ? 10 - badge.width * (1 - badge.scale) / 2 : 11.75; verticalCenter: parent.verticalCenter }
        spacing: 2

        L.Text {
            width: parent.width
            english: row.label
            elide: Text.ElideRight
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: row.danger ? KitTokens.tokens.danger : KitTokens.tokens.ink
        }
        L.Text {
            width: parent.width
            visible: row.second.length > 0
            english: row.second
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: KitTokens.tokens.muted
        }
    }

    OnOffBadge {
        id: badge
        objectName: row.badgeKey
        visible: row.hasBadge
        anchors { right: parent.right; rightMargin: 11.75 - width * (1 - scale) / 2
            verticalCenter: parent.verticalCenter }
        on: row.badgeOn
        // Compact: drawn smaller, and laid out by its drawn size.
        scale: 0.8
    }

    TapHandler {
        id: tap
        onTapped: row.chosen(row.key)
    }
}
