import QtQuick
import Velkani.Kit

// A sheet as a centred desktop panel: as tall as its content up to the
// panel's maximum height, or exactly the panel size when opened from inside
// another panel (it then covers that panel). With a title the content sits
// under a sheet heading.
DesktopRoute {
    id: route

    property Component content
    property string title
    property bool showClose: true
    // Whether the content sits under a sheet heading with the title.
    property bool headed: title !== ""
    readonly property size panel: KitScopes.panelSize(parent ? parent.width : 0, parent ? parent.height : 0)

    CornerCloseFrame {
        anchors.centerIn: parent
        alwaysShow: route.showClose

        ChromeSurface {
            objectName: "desktop-sheet"
            // The sheet's content follows the popup's colours.
            readonly property bool velkaniPopupTokens: true
            width: route.panel.width
            height: route.insidePanel ? route.panel.height
                : Math.min(route.panel.height, body.item ? body.item.implicitHeight : 0)

            Loader {
                id: body
                width: parent.width
                height: parent.height
                sourceComponent: route.headed ? titled : route.content
            }
        }
    }

    Component {
        id: titled
        VelkaniSheet {
            title: route.title
            body: route.content
        }
    }
}
