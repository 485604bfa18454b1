import QtQuick
import QtQuick.Controls.Basic

// Gives a cover a navigator of its own: what the cover opens (dialogs,
// pages) stands inside the cover instead of on the root navigator beneath
// it, and keyboard focus moves only within it.
FocusScope {
    id: host

    // The cover, as the inner navigator's first page.
    property Component content

    StackView {
        objectName: "overlayHost.navigator"
        anchors.fill: parent
        initialItem: host.content
    }
}
