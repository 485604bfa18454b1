import QtQuick

// A display name with its badges; a long name is cut before the badges are
// pushed out.
Row {
    id: handle

    property Component name
    property bool verified: false
    property bool starred: false
    property bool official: false
    property real iconSize: 16
    property real gap: 4
    property real maximumWidth: 1e9

    Loader {
        id: nameView
        sourceComponent: handle.name
        onLoaded: item.width = Qt.binding(() => Math.min(item.implicitWidth, handle.maximumWidth - badges.width))
    }

    HandleBadges {
        id: badges
        anchors.verticalCenter: nameView.verticalCenter
        verified: handle.verified
        starred: handle.starred
        official: handle.official
        iconSize: handle.iconSize
        gap: handle.gap
    }
}
