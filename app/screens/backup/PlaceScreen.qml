import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// One backup place: what and where it is, its switch and last outcome, the
// backups kept there (each can be deleted), and removing the place.
Rectangle {
    id: page

    property string placeId
    readonly property alias controller: controller

    objectName: "place-page"
    color: Theme.tokens.page

    PlaceScreenController {
        id: controller
        placeId: page.placeId
        onRemoved: if (page.StackView.view) page.StackView.view.pop()
    }

    // After the first frame.
    Timer { interval: 0; running: true; onTriggered: controller.look() }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VelkaniAppBar {
            Layout.fillWidth: true
            navigator: page.StackView.view
            title: Component {
                L.Text {
                    objectName: "place-title"
                    english: controller.title
                    untranslated: true
                    color: Theme.tokens.ink
                    font.pixelSize: 18
                    font.weight: Font.ExtraBold
                }
            }
        }

        Flickable {
            objectName: "place-screen"
            visible: controller.exists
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

                ListPanel {
                    width: parent.width
                    PanelRow {
                        icon: controller.icon
                        title: controller.title
                        subtitle: controller.detail
                    }
                    SettingsToggleRow {
                        objectName: "place-on"
                        icon: "archive"
                        label: "Back up here"
                        subtitle: controller.statusLine
                        value: controller.on
                        onChanged: value => controller.setOn(value)
                    }
                }

                BackupLabel { visible: controller.lists; english: "BACKUPS KEPT HERE" }
                Column {
                    visible: controller.lists
                    width: parent.width
                    spacing: 8

                    KitSpinner { visible: controller.busy; anchors.horizontalCenter: parent.horizontalCenter }
                    L.Text {
                        objectName: "place-error"
                        visible: controller.error !== ""
                        width: parent.width
                        english: controller.error
                        untranslated: true
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Theme.tokens.danger
                    }
                    L.Text {
                        objectName: "place-none"
                        visible: !controller.busy && controller.error === "" && controller.listed
                            && controller.backups.length === 0
                        english: "None yet."
                        font.pixelSize: 14
                        color: Theme.tokens.muted
                    }
                    ListPanel {
                        width: parent.width
                        visible: controller.backups.length > 0
                        Repeater {
                            model: controller.backups
                            delegate: PanelRow {
                                required property var modelData
                                objectName: "place-backup-" + modelData.name
                                icon: "archive"
                                title: modelData.when
                                subtitle: modelData.size
                                trailing: Component {
                                    Item {
                                        objectName: "place-backup-delete"
                                        width: 36
                                        height: 36
                                        ToolTip.visible: hover.hovered
                                        ToolTip.text: L.Lang.translate("Delete", L.Lang.revision)
                                        KitIcon {
                                            anchors.centerIn: parent
                                            name: "delete"
                                            size: 20
                                            color: Theme.tokens.danger
                                        }
                                        HoverHandler { id: hover }
                                        TapHandler { onTapped: controller.deleteOne(page, modelData.name) }
                                    }
                                }
                            }
                        }
                    }
                }

                Item { width: 1; height: 18 }
                Column {
                    width: parent.width
                    spacing: 12
                    VelkaniButton {
                        objectName: "place-remove"
                        width: parent.width
                        kind: "danger"
                        icon: "delete"
                        label: "Remove this place"
                        onClicked: controller.remove(page)
                    }
                    VelkaniButton {
                        objectName: "place-look-again"
                        width: parent.width
                        kind: "secondary"
                        icon: "refresh"
                        label: "Look again"
                        enabled: !controller.busy
                        onClicked: controller.look()
                    }
                }
            }
        }
    }
}
