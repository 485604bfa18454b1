import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The page of all circles: the explanation, one row per circle (a tap opens
// its actions) or "No circles yet.", and "New circle", which goes on to the
// new circle's member picker.
Rectangle {
    id: page

    readonly property alias controller: controller

    objectName: "circles-screen"
    color: Theme.tokens.page

    CirclesController {
        id: controller
    }

    function openActions(circle) {
        actionsFor = circle
        const route = Sheets.showSheet(page, actions, circle.name)
        if (!route)
            return
        route.finished.connect(action => {
            if (typeof action === "string")
                controller.act(page, circle.id, action)
        })
    }
    property var actionsFor: ({})

    Component {
        id: actions

        Column {
            id: sheetBody
            objectName: "circle-actions"
            width: parent ? parent.width : 360
            leftPadding: 20
            rightPadding: 20
            bottomPadding: 16

            function pick(action) {
                const route = KitScopes.routeOf(sheetBody)
                if (route)
                    route.finish(action)
            }

            PanelRow {
                objectName: "circle-action-members"
                width: sheetBody.width - 40
                icon: "group_add"
                title: "Add or remove :Handles"
                subtitle: page.actionsFor.countLabel || ""
                tappable: true
                onTapped: sheetBody.pick("members")
            }
            PanelRow {
                objectName: "circle-action-rename"
                width: sheetBody.width - 40
                icon: "edit"
                title: "Rename"
                tappable: true
                onTapped: sheetBody.pick("rename")
            }
            PanelRow {
                objectName: "circle-action-delete"
                width: sheetBody.width - 40
                icon: "delete"
                accent: Theme.tokens.danger
                title: "Delete circle"
                subtitle: "Asks first. The chats in it are not touched."
                tappable: true
                onTapped: sheetBody.pick("delete")
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VelkaniAppBar {
            Layout.fillWidth: true
            navigator: page.StackView.view
            title: Component {
                L.Text {
                    english: "Circles"
                    color: Theme.tokens.ink
                    font.pixelSize: 18
                    font.weight: Font.ExtraBold
                }
            }
        }

        Flickable {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: body.implicitHeight
            clip: true

            Column {
                id: body
                x: 20
                width: parent.width - 40
                topPadding: 8
                bottomPadding: 24

                L.Text {
                    width: parent.width
                    english: "Circles group your :Handles and groups on this device only — nobody else ever sees them. Pick one from the Chat tab’s view menu to see just those chats."
                    wrapMode: Text.Wrap
                    lineHeight: 1.35
                    font.pixelSize: 13
                    color: Theme.tokens.ink2
                }

                Item { width: 1; height: 14 }

                ListPanel {
                    objectName: "circles-list"
                    width: parent.width
                    visible: controller.circles.length > 0

                    Repeater {
                        model: controller.circles
                        delegate: PanelRow {
                            required property var modelData
                            objectName: "circle-row-" + modelData.id
                            leading: Component {
                                IconOrb { icon: "circles" }
                            }
                            title: modelData.name
                            subtitle: modelData.preview
                            trailing: Component {
                                L.Text {
                                    objectName: "circle-count"
                                    english: String(modelData.count)
                                    untranslated: true
                                    rightPadding: 4
                                    font.pixelSize: 13
                                    font.weight: Font.Bold
                                    color: Theme.tokens.muted
                                }
                            }
                            tappable: true
                            onTapped: page.openActions(modelData)
                        }
                    }
                }

                L.Text {
                    objectName: "circles-empty"
                    width: parent.width
                    visible: controller.circles.length === 0
                    topPadding: 24
                    bottomPadding: 12
                    horizontalAlignment: Text.AlignHCenter
                    english: "No circles yet."
                    font.pixelSize: 14
                    color: Theme.tokens.muted
                }

                Item { width: 1; height: 18 }

                GradientButton {
                    objectName: "circles-new"
                    width: parent.width
                    label: "New circle"
                    icon: "add"
                    buttonHeight: 56
                    onClicked: controller.newCircle(page)
                }
            }
        }
    }
}
