import QtQuick
import Velkani.Media
import Velkani.Theme
import Velkani.Kit

// A picture read from its sealed file: the placeholder while its bytes are
// read, the error view when none came or they did not decode, else the
// picture with the given fit. A new path or key reads again, the previous
// picture staying on screen while the new one decodes.
SealedPicture {
    id: root

    property Component placeholder: Rectangle {
        objectName: "sealed-image-placeholder"
        color: Theme.tokens.surface2
    }
    property Component errorView: Rectangle {
        objectName: "sealed-image-error"
        color: Theme.tokens.surface2
        KitIcon {
            anchors.centerIn: parent
            name: "error"
            size: Math.min(32, parent.width * 0.5, parent.height * 0.5)
            color: Theme.tokens.muted
        }
    }

    readonly property bool failed: status === SealedPicture.Error
    readonly property bool waiting: status === SealedPicture.Loading
        || (status === SealedPicture.Decoding && !hasPicture)

    clip: fit === SealedPicture.Cover

    Loader {
        anchors.fill: parent
        active: root.waiting
        sourceComponent: root.placeholder
    }
    Loader {
        anchors.fill: parent
        active: root.failed
        sourceComponent: root.errorView
    }
}
