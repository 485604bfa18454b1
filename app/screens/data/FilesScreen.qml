import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velkani.Theme
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The Data tab: what the chats hold on this device in five sections (Media,
// Docs, Voice, Links, Pings), over every chat or the one of the Data scope,
// with the search, the section chips, the hub's menus and grouped list, and
// the Pings section.
Rectangle {
    id: page

    readonly property alias tabState: screenState

    objectName: "files-screen"
    color: Theme.tokens.page

    FilesScreenState {
        id: screenState
        page: page
        onScrollToPing: key => Qt.callLater(() => pingsList.scrollTo(key))
    }

    // The chats picker of the Pings filter; a returned set, while the tab is
    // still shown, becomes the picked chats.
    function pickPingHandles() {
        const route = Sheets.showSheet(page, pingHandlesSheet, "By :Handles")
        if (!route)
            return
        route.finished.connect(value => {
            if (value !== undefined && value !== null && screenState)
                screenState.setPingHandles(value)
        })
    }
    Component {
        id: pingHandlesSheet
        PingHandlesSheet { Component.onCompleted: picked = screenState.pingPicked }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        VelkaniAppBar {
            Layout.fillWidth: true
            navigator: page.StackView.view
            title: Component {
                Item {
                    implicitWidth: screenState.selecting ? picked.implicitWidth : filterTitle.implicitWidth
                    implicitHeight: 30
                    Text {
                        id: picked
                        objectName: "data-selected-title"
                        visible: screenState.selecting
                        anchors.verticalCenter: parent.verticalCenter
                        text: screenState.selectedTitle
                        font.pixelSize: 18
                        font.weight: Font.Bold
                        color: Theme.tokens.ink
                    }
                    FilterTitle {
                        id: filterTitle
                        visible: !screenState.selecting
                        anchors.verticalCenter: parent.verticalCenter
                        label: "Data"
                        value: screenState.sectionName
                    }
                }
            }

            DataIconButton {
                objectName: "data-done"
                visible: screenState.selecting
                icon: "close"
                tooltip: "Done"
                onTapped: screenState.clearPicks()
            }
            // The Pings section's filter and order.
            DataIconButton {
                id: pingFilterButton
                objectName: "ping-filter"
                visible: screenState.section === 4
                icon: "filter"
                tooltip: "Filter"
                highlighted: screenState.pingFilterHighlighted
                onTapped: pingFilterMenu.open()
                DataMenu {
                    id: pingFilterMenu
                    y: pingFilterButton.height
                    keyPrefix: "ping-filter-"
                    entries: screenState.pingFilters.map(e => Object.assign({}, e, {
                        icon: { upcoming: "clock", done: "check", all: "bell", handles: "at" }[e.name] }))
                    onChosen: name => name === "handles" ? page.pickPingHandles() : screenState.setPingFilter(name)
                }
            }
            DataIconButton {
                id: pingSortButton
                objectName: "ping-sort"
                visible: screenState.section === 4
                icon: "sort"
                tooltip: "Sort"
                highlighted: screenState.pingSortHighlighted
                onTapped: pingSortMenu.open()
                DataMenu {
                    id: pingSortMenu
                    y: pingSortButton.height
                    entries: screenState.pingOrders.map(e => Object.assign({}, e, {
                        icon: { date: "day", week: "week", month: "month", year: "year", handle: "at",
                            soonest: "up", latest: "down" }[e.name] }))
                    onChosen: name => screenState.setPingOrder(name)
                }
            }
            // The hub's actions elsewhere.
            DataIconButton {
                objectName: "hub-view"
                visible: screenState.section === 0
                icon: screenState.grid ? "list" : "grid"
                tooltip: screenState.viewTooltip
                onTapped: screenState.toggleView()
            }
            DataIconButton {
                id: dirButton
                objectName: "hub-direction"
                visible: screenState.section !== 4
                icon: "filter"
                tooltip: "Filter"
                highlighted: screenState.directionHighlighted
                onTapped: dirMenu.open()
                DataMenu {
                    id: dirMenu
                    y: dirButton.height
                    keyPrefix: "hub-dir-"
                    entries: screenState.directions
                    onChosen: name => screenState.setDirection(name)
                }
            }
            DataIconButton {
                id: sortButton
                objectName: "hub-sort"
                visible: screenState.section !== 4
                icon: "sort"
                tooltip: "Sort"
                highlighted: screenState.sortHighlighted
                onTapped: sortMenu.open()
                DataMenu {
                    id: sortMenu
                    y: sortButton.height
                    keyPrefix: "hub-sort-"
                    entries: screenState.sorts
                    onChosen: name => screenState.setSort(name)
                }
            }
            DataIconButton {
                objectName: "data-scope-reset"
                visible: screenState.scoped
                icon: "globe"
                tooltip: "Show all data on this device"
                onTapped: screenState.resetScope()
            }
            DataIconButton {
                id: quickButton
                objectName: "hub-quick"
                visible: screenState.section !== 4
                icon: "more"
                tooltip: "Quick actions"
                onTapped: quickMenu.open()
                DataMenu {
                    id: quickMenu
                    y: quickButton.height
                    keyPrefix: "hub-"
                    entries: [
                        { name: "export", label: "Export Selected", icon: "down", enabled: screenState.selecting },
                        { name: "share", label: "Share Selected", icon: "share", enabled: screenState.selecting },
                        { name: "forward", label: "Forward Selected", icon: "forward",
                            enabled: screenState.selecting },
                        { name: "delete", label: "Delete Selected", icon: "delete", enabled: screenState.selecting },
                        { name: "nuke", key: "hub-nuke", label: "Delete Everything", icon: "delete",
                            enabled: screenState.anyVisible, danger: true, divider: true }
                    ]
                    onChosen: name => screenState.run(name)
                }
            }
        }

        Row {
            objectName: "data-scope-line"
            visible: screenState.scoped
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            spacing: 8
            InitialsAvatar {
                anchors.verticalCenter: parent.verticalCenter
                size: 20
                name: screenState.scopeNickname
                avatarPath: screenState.scopeAvatarPath
                group: screenState.scopeId.startsWith("g:")
                focusCollection: screenState.scopeId.startsWith("f:")
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 28
                text: screenState.scopeName
                font.weight: Font.Bold
                font.pixelSize: 14
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.tokens.ink
            }
        }

        VelkaniSearchField {
            objectName: "data-search"
            Layout.fillWidth: true
            Layout.margins: 12
            hint: "Search name, caption or :Handle"
            onEdited: text => screenState.search = text
        }

        StackedFilterRow {
            objectName: "data-chips"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            keyPrefix: "data-chip"
            chips: screenState.chips
            selectedIndex: screenState.section
            onSelected: index => screenState.section = index
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: 12

            Column {
                objectName: "data-empty"
                visible: screenState.section !== 4 && screenState.emptyText !== ""
                anchors.centerIn: parent
                spacing: 12
                IconOrb {
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: screenState.chips.length > screenState.section ? screenState.chips[screenState.section].icon : ""
                    diameter: 64
                }
                L.Text {
                    objectName: "data-empty-text"
                    anchors.horizontalCenter: parent.horizontalCenter
                    horizontalAlignment: Text.AlignHCenter
                    english: screenState.emptyText
                    font.pixelSize: 14
                    color: Theme.tokens.muted
                }
            }

            DataCollectionView {
                anchors.fill: parent
                visible: screenState.section !== 4 && screenState.emptyText === ""
                screen: screenState
            }

            ColumnLayout {
                anchors.fill: parent
                visible: screenState.section === 4
                spacing: 8

                RowLayout {
                    objectName: "ping-handles-line"
                    visible: screenState.pingHandlesLine !== ""
                    Layout.fillWidth: true
                    DataIcon { name: "at"; size: 16; color: Theme.tokens.muted }
                    Text {
                        Layout.fillWidth: true
                        text: screenState.pingHandlesLine
                        font.pixelSize: Math.round(12.5)
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.tokens.ink2
                    }
                    KitTextButton {
                        objectName: "ping-handles-clear"
                        label: "Show all"
                        onClicked: screenState.clearPingHandles()
                    }
                }
                PingsView {
                    id: pingsList
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    screen: screenState
                }
            }
        }
    }
}
