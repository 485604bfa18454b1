import QtQuick

// A column of fixed width that folds to nothing: its visible width animates
// while its content stays laid out at full width against the right edge,
// clipped, and inert while folded.
Item {
    id: column

    property bool hidden: false
    property real fullWidth: 420
    // Where the column's content goes.
    readonly property alias content: inner

    width: hidden ? 0 : fullWidth
    clip: true
    Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

    Item {
        id: inner
        anchors { top: parent.top; bottom: parent.bottom; right: parent.right }
        width: column.fullWidth
        enabled: !column.hidden
        visible: column.width > 0
    }
}
