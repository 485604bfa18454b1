import QtQuick

// A scrolling sheet body: as tall as its column wants, scrolling when the
// panel gives it less.
Flickable {
    id: scroll

    default property alias content: column.data
    property alias spacing: column.spacing

    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight
    contentWidth: width
    contentHeight: column.implicitHeight
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    Column {
        id: column
        width: scroll.width
    }
}
