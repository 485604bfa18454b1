import QtQuick
import QtQuick.Layouts

// A display name with its badges; a long name is cut before the badges are
// pushed out. A layout, so the name's width is settled in the polish phase
// from the sizes the two report: no binding reads the width it sets.
RowLayout {
    id: handle

    property Component name
    property bool verified: false
    property bool starred: false
    property bool official: false
    property real iconSize: 16
    property real gap: 4
    property real maximumWidth: 1e9

    spacing: 0

    Loader {
        id: nameView
        sourceComponent: handle.name
        Layout.maximumWidth: Math.max(0, handle.maximumWidth - badges.width)
        Layout.alignment: Qt.AlignVCenter
    }

    HandleBadges {
        id: badges
        Layout.alignment: Qt.AlignVCenter
        verified: handle.verified
        starred: handle.starred
        official: handle.official
        iconSize: handle.iconSize
        gap: handle.gap
    }
}
