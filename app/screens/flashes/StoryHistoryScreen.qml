import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// "My Flashbacks": the own Flashes kept on this device, newest first, with
// a body search, kind chips, and per row the counts, the time and a menu.
Rectangle {
    id: page

    readonly property alias controller: history
    // What the statistics sheet shows, as it was when it opened.
    property var stats: ({ viewers: [], repliers: [], reactions: [] })

    objectName: "flashbacks"
    color: Theme.tokens.page

    StoryHistoryController {
        id: history
        page: page
        onMenuRequested: (id, title, entries) => {
            page.menuId = id
            page.menuEntries = entries
            Sheets.showSheet(page, menuSheet, title)
        }
        onStatsRequested: (viewers, repliers, reactions) => {
            page.stats = { viewers: viewers, repliers: repliers, reactions: reactions }
            Sheets.showModal(page, statsSheet)
        }
    }
    property string menuId
    property var menuEntries: []

    Component {
        id: menuSheet
        Column {
            id: menuBody
            objectName: "flashback-menu"
            width: parent ? parent.width : 380
            padding: 12
            Repeater {
                model: page.menuEntries
                PanelRow {
                    required property var modelData
                    objectName: "flashback-" + modelData.value
                    width: menuBody.width - 24
                    icon: modelData.icon
                    title: modelData.title
                    subtitle: modelData.subtitle
                    accent: modelData.danger ? Theme.tokens.warn : "transparent"
                    tappable: true
                    onTapped: {
                        if (modelData.value === "remove") {
                            history.chooseRemove(page.menuId, menuBody)
                            return
                        }
                        const route = KitScopes.routeOf(menuBody)
                        if (route)
                            route.finish(undefined)
                        history.chooseDelete(page.menuId)
                    }
                }
            }
        }
    }

    Component {
        id: statsSheet
        StatusStatsSheet {
            viewers: page.stats.viewers
            repliers: page.stats.repliers
            reactions: page.stats.reactions
        }
    }

    VelkaniAppBar {
        id: bar
        width: parent.width
        navigator: page.StackView.view
        title: Component {
            FilterTitle { objectName: "flashbacks-title"; width: 280; label: "My Flashbacks"; value: history.bucketLabel }
        }
    }

    Column {
        objectName: "flashbacks-none"
        visible: history.empty
        anchors.centerIn: parent
        spacing: 14
        IconOrb { anchors.horizontalCenter: parent.horizontalCenter; icon: "schedule"; diameter: 64 }
        L.Text {
            width: Math.min(page.width - 48, 320)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            english: "You haven't posted a Flash yet — once you do, it'll show up here."
            color: Theme.tokens.muted
            font.pixelSize: 14
        }
    }

    Column {
        id: filters
        visible: !history.empty
        anchors { left: parent.left; right: parent.right; top: bar.bottom; margins: 12 }
        spacing: 8
        VelkaniSearchField {
            objectName: "flashbacks-search"
            width: parent.width
            hint: "Search your Flashbacks"
            onEdited: text => history.query = text
        }
        StackedFilterRow {
            width: parent.width
            keyPrefix: "flashbacks-chip"
            chips: history.chips
            selectedIndex: history.bucket
            onSelected: index => history.bucket = index
        }
    }

    L.Text {
        objectName: "flashbacks-nothing"
        visible: !history.empty && history.rows.length === 0
        anchors { horizontalCenter: parent.horizontalCenter; top: filters.bottom; topMargin: 40 }
        english: history.nothingShown
        untranslated: true
        color: Theme.tokens.muted
        font.pixelSize: 14
    }

    ListView {
        visible: !history.empty && history.rows.length > 0
        anchors { left: parent.left; right: parent.right; top: filters.bottom; bottom: parent.bottom; topMargin: 8 }
        clip: true
        model: history.rows
        header: L.Text {
            width: ListView.view ? ListView.view.width : 0
            padding: 14
            wrapMode: Text.Wrap
            english: "Your own Flashes, kept on this device only — a contact's Flash still disappears in 24h either way."
            color: Theme.tokens.muted
            font.pixelSize: 12
        }
        delegate: Item {
            id: row
            required property int index
            required property var modelData
            objectName: "flashback-row-" + index
            width: ListView.view.width
            height: 70

            MouseArea {
                anchors.fill: parent
                onClicked: history.openStats(row.modelData.id)
                onPressAndHold: history.openMenu(row.modelData.id)
            }
            IconOrb {
                id: orb
                anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                icon: row.modelData.icon
                accent: row.modelData.audio ? Theme.tokens.accent : Theme.tokens.brand
                diameter: 46
            }
            Column {
                anchors { left: orb.right; leftMargin: 12; right: side.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                spacing: 3
                Row {
                    spacing: 6
                    width: parent.width
                    L.Text {
                        objectName: "flashback-preview"
                        width: Math.min(implicitWidth, parent.width - (live.visible ? live.width + 6 : 0))
                        english: row.modelData.preview
                        untranslated: true
                        color: Theme.tokens.ink
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Rectangle {
                        id: live
                        objectName: "flashback-live"
                        visible: row.modelData.live
                        width: liveText.implicitWidth + 10
                        height: liveText.implicitHeight + 4
                        radius: 8
                        color: Theme.tokens.brand
                        anchors.verticalCenter: parent.verticalCenter
                        L.Text {
                            id: liveText
                            anchors.centerIn: parent
                            english: "LIVE"
                            color: Theme.tokens.onBrand
                            font.pixelSize: 10
                            font.weight: Font.ExtraBold
                        }
                    }
                }
                Row {
                    spacing: 4
                    KitIcon { name: "visibility"; size: 14; color: Theme.tokens.muted }
                    L.Text {
                        objectName: "flashback-counts"
                        english: row.modelData.counts
                        untranslated: true
                        color: Theme.tokens.muted
                        font.pixelSize: 13
                        elide: Text.ElideRight
                    }
                }
            }
            Column {
                id: side
                anchors { right: options.left; verticalCenter: parent.verticalCenter }
                spacing: 3
                L.Text {
                    anchors.right: parent.right
                    english: String(row.modelData.viewers)
                    untranslated: true
                    color: Theme.tokens.ink
                    font.pixelSize: 13
                    font.bold: true
                }
                L.Text {
                    objectName: "flashback-when"
                    anchors.right: parent.right
                    english: row.modelData.when
                    untranslated: true
                    color: Theme.tokens.muted
                    font.pixelSize: 12
                }
            }
            FlashIconButton {
                id: options
                objectName: "flashback-options"
                anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
                glyph: "⋮"
                iconSize: 20
                tip: "Options"
                tint: Theme.tokens.ink2
                onClicked: history.openMenu(row.modelData.id)
            }

        }
    }
}
