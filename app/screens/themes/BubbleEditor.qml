import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The bubble editor of one side, in its sheet: the bubble's preview, the
// bubble's swatch and one per part with its contrast warning, the shadow
// switch, "Done" and the automatic colours for the bubble. It follows the
// state, so every change shows at once.
SheetScroll {
    id: sheet

    property bool mine: true

    objectName: "bubble-editor-" + (mine ? "sent" : "received")
    width: parent ? parent.width : 420

    readonly property real inner: width - 40

    BubbleEditorController {
        id: editor
        mine: sheet.mine
    }

    Column {
        x: 20
        width: sheet.inner
        bottomPadding: 20
        spacing: 14

        BubblePreview {
            width: sheet.inner
            mine: sheet.mine
        }

        Column {
            width: sheet.inner

            Repeater {
                model: editor.rows

                SwatchRow {
                    required property var modelData

                    width: parent ? parent.width : 0
                    label: modelData.label
                    icon: modelData.icon
                    code: modelData.code
                    fallback: modelData.fallback
                    defaultLabel: modelData.defaultLabel
                    warning: modelData.warning
                    onPicked: chosen => editor.setCode(modelData.part, chosen)
                }
            }

            PanelRow {
                objectName: "bubble-shadow-" + (sheet.mine ? "sent" : "received")
                width: parent.width
                icon: "layers"
                title: "Bubble shadow"
                subtitle: editor.shadowSubtitle
                tappable: true
                trailing: Component { OnOffBadge { on: editor.shadowOn } }
                onTapped: editor.flipShadow()
            }
        }

        Row {
            spacing: 10

            VelkaniButton {
                objectName: "bubble-editor-done"
                width: (sheet.inner - 10) * 0.35
                label: "Done"
                onClicked: {
                    const route = KitScopes.routeOf(sheet)
                    if (route)
                        route.finish(true)
                }
            }
            VelkaniButton {
                objectName: "bubble-editor-auto"
                width: (sheet.inner - 10) * 0.65
                kind: "secondary"
                label: "Automatic colours for this bubble"
                onClicked: editor.automatic()
            }
        }
    }
}
