import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Media
import Velkani.Screens

// One profile photo full size over black, fading in and out in 200 ms: the
// photo fitted whole and zoomable, or the initials 220 px across on the
// ring colour; the label and the close button at the top; the actions, when
// given, at the bottom. A tap anywhere outside the actions closes it.
DesktopRoute {
    id: route

    property string photoPath
    property string photoKey
    property string initials
    property string label
    property color ring
    property bool group: false
    property bool focusCollection: false
    property bool official: false
    property AvatarActions actions: null

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 200 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 200 }
    }

    Connections {
        target: route.actions
        function onCloseRequested() { route.finish(undefined) }
    }

    Rectangle {
        objectName: "profile-viewer"
        anchors.fill: parent
        color: "black"

        GalleryZoom {
            objectName: "profile-viewer-zoom"
            anchors.fill: parent
            visible: route.photoPath !== ""

            SealedImage {
                id: photo
                objectName: "profile-viewer-photo"
                anchors.fill: parent
                path: route.photoPath
                mediaKey: route.photoKey
                fit: SealedPicture.Contain
                placeholder: null
                errorView: Item {
                    MediaIcon {
                        objectName: "profile-viewer-broken"
                        anchors.centerIn: parent
                        name: "broken_image"
                        size: 48
                        color: Qt.rgba(1, 1, 1, 0.54)
                    }
                }
            }
        }
        InitialsAvatar {
            objectName: "profile-viewer-initials"
            visible: route.photoPath === ""
            anchors.centerIn: parent
            size: 220
            name: route.initials
            colour: route.ring
            group: route.group
            official: route.official
            focusCollection: route.focusCollection
        }

        // A double tap zooms the photo; a single one anywhere but on the
        // actions closes the viewer. Over a photo the first tap of a double
        // tap must not close it, so the close waits out the double-tap time.
        TapHandler {
            objectName: "profile-viewer-tap"
            onSingleTapped: eventPoint => {
                const at = actionsBar.mapFromItem(null, eventPoint.scenePosition)
                if (actionsBar.visible && actionsBar.contains(at))
                    return
                if (route.photoPath !== "")
                    closeUnlessDoubled.restart()
                else
                    route.finish(undefined)
            }
            onDoubleTapped: closeUnlessDoubled.stop()
        }
        Timer {
            id: closeUnlessDoubled
            interval: Qt.styleHints.mouseDoubleClickInterval
            onTriggered: route.finish(undefined)
        }

        Item {
            anchors { top: parent.top; topMargin: 14; left: parent.left; leftMargin: 20; right: parent.right
                rightMargin: 20 }
            height: close.implicitHeight

            L.Text {
                objectName: "profile-viewer-label"
                anchors { left: parent.left; right: close.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
                english: route.label
                untranslated: true
                color: "white"
                font.pixelSize: 18
                font.bold: true
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            SheetCloseButton {
                id: close
                objectName: "profile-viewer-close"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                handler: () => route.finish(undefined)
            }
        }

        AvatarActionsBar {
            id: actionsBar
            visible: route.actions !== null
            actions: route.actions
            anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 24 }
            width: Math.min(440, parent.width) - 30
        }
    }
}
