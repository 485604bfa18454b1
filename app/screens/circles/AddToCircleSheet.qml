import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "Add to circle" for one chat: every circle (the chat's own checked and
// inert), "Not in a circle" while it is in one, "New circle" and "Manage
// circles". Each choice but "New circle" closes the page; a new circle
// takes the chat once it is made, while the page is still open.
Rectangle {
    id: page

    property string contactId
    readonly property alias controller: controller

    objectName: "add-to-circle"
    color: Theme.tokens.page

    AddToCircleController {
        id: controller
        contactId: page.contactId
        onCircleMade: circleId => page.closeWith(stays => controller.put(stays, circleId))
    }

    // Runs `step` with the item that outlives the page (for its notice or
    // its next page), then leaves the page; the step only starts its work,
    // so the page is gone before anything of it shows.
    function closeWith(step) {
        const view = page.StackView.view
        step(view ? view : page)
        if (view)
            view.pop()
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VelkaniAppBar {
            Layout.fillWidth: true
            navigator: page.StackView.view
            title: Component {
                L.Text {
                    english: "Add to circle"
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
                    bottomPadding: 10
                    english: "A circle groups your :Handles on this device only. Putting a chat in one changes none of its settings."
                    wrapMode: Text.Wrap
                    lineHeight: 1.35
                    font.pixelSize: 13
                    color: Theme.tokens.ink2
                }

                Repeater {
                    model: controller.circles
                    delegate: PanelRow {
                        required property var modelData
                        objectName: "add-to-circle-" + modelData.id
                        width: body.width
                        leading: Component {
                            Item {
                                width: 42
                                height: 42
                                IconOrb {
                                    anchors.fill: parent
                                    visible: modelData.current
                                    icon: "circles"
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    visible: !modelData.current
                                    radius: 21
                                    color: "transparent"
                                    border.width: 1
                                    border.color: Theme.tokens.border
                                    KitIcon {
                                        anchors.centerIn: parent
                                        name: "circles"
                                        size: 20
                                        color: Theme.tokens.muted
                                    }
                                }
                            }
                        }
                        title: modelData.name
                        subtitle: modelData.countLabel
                        trailing: modelData.current ? currentMark : null
                        tappable: !modelData.current
                        onTapped: page.closeWith(stays => controller.put(stays, modelData.id))
                    }
                }

                PanelRow {
                    objectName: "add-to-circle-leave"
                    width: body.width
                    visible: controller.inCircle
                    height: visible ? implicitHeight : 0
                    icon: "close"
                    title: "Not in a circle"
                    subtitle: controller.leaveLine
                    tappable: true
                    onTapped: page.closeWith(() => controller.leave())
                }

                PanelRow {
                    objectName: "add-to-circle-new"
                    width: body.width
                    icon: "add"
                    title: "New circle"
                    subtitle: "Name it, and this chat goes straight in"
                    tappable: true
                    onTapped: controller.newCircle(page)
                }

                PanelRow {
                    objectName: "add-to-circle-manage"
                    width: body.width
                    icon: "circles"
                    title: "Manage circles"
                    subtitle: "Rename, delete, add or remove :Handles"
                    tappable: true
                    // Leaves first, so the Circles page takes this one's place.
                    onTapped: {
                        const view = page.StackView.view
                        if (view)
                            view.pop()
                        HomeRoutes.pushPage(view ? view : page, "CirclesScreen")
                    }
                }
            }
        }
    }

    Component {
        id: currentMark
        KitIcon {
            objectName: "add-to-circle-current"
            name: "check"
            size: 22
            color: Theme.tokens.brand
        }
    }
}
