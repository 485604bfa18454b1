import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The page that starts a new group: its name, the contacts to pick (with a
// search once there are any) and "Create group", which replaces the page
// with the group's conversation. What shows and what happens is decided by
// the controller; this draws it.
Rectangle {
    id: page

    readonly property alias controller: controller

    objectName: "create-group"
    color: Theme.tokens.page

    CreateGroupController {
        id: controller
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VelkaniAppBar {
            Layout.fillWidth: true
            navigator: page.StackView.view
            title: Component {
                L.Text {
                    english: "New group"
                    color: Theme.tokens.ink
                    font.pixelSize: 18
                    font.weight: Font.ExtraBold
                }
            }
        }

        // The name.
        Rectangle {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 6
            implicitHeight: nameInput.implicitHeight
            radius: 14
            color: Theme.tokens.surface2
            border.width: 1
            border.color: Theme.tokens.border

            GradientIcon {
                id: nameIcon
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                name: "groups"
                size: 22
            }

            TextField {
                id: nameInput
                objectName: "create-group-name"
                anchors { left: nameIcon.right; leftMargin: 10; right: parent.right; rightMargin: 14 }
                topPadding: 15
                bottomPadding: 15
                leftPadding: 0
                rightPadding: 0
                background: null
                font.pixelSize: Math.round(15.5)
                color: Theme.tokens.ink
                onTextChanged: controller.name = text

                L.Text {
                    objectName: "create-group-name-hint"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: nameInput.text === ""
                    english: "Group name"
                    font.pixelSize: 15
                    color: Theme.tokens.muted
                }
            }
        }

        VelkaniSearchField {
            objectName: "create-group-search"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 10
            visible: controller.eligibleCount > 0
            hint: "Search :Handles"
            onEdited: text => controller.searchText = text
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 22
            Layout.rightMargin: 22
            Layout.topMargin: 10
            Layout.bottomMargin: 8
            spacing: 6

            KitIcon {
                name: "groups"
                size: 15
                color: Theme.tokens.muted
            }
            L.Text {
                objectName: "create-group-info"
                Layout.fillWidth: true
                english: controller.infoLine
                untranslated: true
                font.pixelSize: Math.round(12.5)
                color: Theme.tokens.muted
                wrapMode: Text.Wrap
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            CreateGroupBlank {
                objectName: "create-group-empty"
                visible: controller.eligibleCount === 0
                icon: "group_add"
                iconSize: 64
                orb: true
                title: "No :Handles to add yet"
                titleSize: 17
                titleGap: 18
                line: L.Lang.translate("Connect with people first, then start a group with them.", L.Lang.revision)
                lineSize: 14
                lineGap: 8
            }

            CreateGroupBlank {
                objectName: "create-group-no-matches"
                visible: controller.eligibleCount > 0 && controller.shownCount === 0
                icon: "search_off"
                iconSize: 44
                title: "No :Handle matches"
                titleSize: 16
                titleGap: 14
                line: controller.noMatchesLine
                lineSize: 13.5
                lineGap: 6
            }

            ListView {
                objectName: "create-group-list"
                anchors { fill: parent; leftMargin: 16; rightMargin: 16 }
                visible: controller.shownCount > 0
                clip: true
                topMargin: 4
                bottomMargin: 24
                model: controller
                delegate: CreateGroupRow {
                    width: ListView.view.width
                    last: index === ListView.view.count - 1
                    onToggled: controller.toggle(accountId)
                }
            }
        }

        GradientButton {
            objectName: "create-group-button"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 6
            Layout.bottomMargin: 14
            label: "Create group"
            icon: "arrow_forward"
            buttonHeight: 56
            enabled: controller.canCreate
            busy: controller.busy
            onClicked: controller.create(page)
        }
    }
}
