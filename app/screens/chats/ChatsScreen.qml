import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The Chats tab of the home shell: the top bar over one scrolling list of
// the notice cards, the search field, the circle capsules, the Flashes,
// then the chat list's items (or the Focus collections), the trust card
// last; the compose button in the corner.
Item {
    id: screen

    objectName: "chats-screen"

    Rectangle {
        anchors.fill: parent
        color: KitTokens.tokens.page
    }

    ChatListModel { id: chats }

    ChatsCardsController { id: cards }

    ChatsTopBar {
        id: topBar
        width: screen.width
        list: chats
    }

    function showComposeMenu() {
        const route = Sheets.showModal(screen, composeMenu)
        if (!route)
            return
        route.finished.connect(choice => {
            if (choice === "group")
                HomeRoutes.pushPage(screen, "CreateGroupScreen")
            else if (choice === "handle")
                AddContact.showAddContactSheet(screen)
        })
    }

    Component {
        id: composeMenu
        ComposeMenu {}
    }

    ListView {
        id: list
        objectName: "chats-list"
        anchors { top: topBar.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        clip: true
        topMargin: 4
        bottomMargin: 20
        model: chats.focusMode ? null : chats
        // Each item sees the kind before it: message matches after the
        // first are divided.
        section.property: "kind"
        // Rows are built as they come into view: the rows built ahead
        // (with their avatars) stayed in memory behind every open chat.
        cacheBuffer: 0

        header: Column {
            id: head
            x: 15
            width: list.width - 30
            spacing: 10
            bottomPadding: 10

            NewerHistoryCard { visible: cards.newerHistory }
            NetStatusCard { verdict: cards.netVerdict }
            NotifOffCard {
                visible: cards.notifOff
                mutedChannel: cards.mutedChannel
                openSettings: channel => cards.openNotificationSettings(channel)
            }
            RestoreNoticeCard {
                visible: cards.restoreNotice
                onDismissed: cards.dismissRestoreNotice()
            }
            PhraseNudgeCard {
                visible: cards.phraseNudge
                width: parent.width
            }

            VelkaniSearchField {
                objectName: "chats-search"
                width: parent.width
                hint: "Search :Handles"
                onEdited: text => chats.searchText = text
            }

            CircleCapsuleRow {
                objectName: "circle-capsules"
                visible: chats.circleFilter !== "" && !chats.focusMode
                width: parent.width
                circles: chats.circleCapsules
                selectedId: chats.selectedCircle
                totalCount: chats.circleTotal
                onAllTapped: chats.selectAllCircles()
                onCircleTapped: id => chats.selectCircle(id)
                onManageTapped: HomeRoutes.pushPage(screen, "CirclesScreen")
            }

            StoryStrip {
                objectName: "story-strip"
                width: parent.width
            }

            HandlesHeading {
                objectName: "chats-focus-heading"
                visible: chats.focusMode
                width: parent.width
                icon: "focus"
                title: "Focus"
                count: chats.focusCount
                trailing: focusAdd
            }
            FocusListView {
                objectName: "chats-focus-view"
                visible: chats.focusMode
                width: parent.width
                height: visible ? implicitHeight : 0
                query: chats.searchText
            }
        }

        delegate: Item {
            id: entry

            required property string kind
            required property string contactId
            required property color accent
            required property bool archived
            required property bool blocked
            required property bool showCircle
            required property string hitText
            required property int hitCount
            required property var ids
            required property bool searchingEmpty
            required property int sectionCount

            width: list.width
            height: body.height + gapAbove

            // Headings and the matches caption stand apart from what is above.
            readonly property real gapAbove: kind.endsWith("heading") || kind === "matches-caption"
                ? (ListView.previousSection === "" ? 0 : 18) : 0

            Loader {
                id: body
                x: 15
                y: entry.gapAbove
                width: entry.width - 30
                sourceComponent: entry.kind === "row" ? chatRow
                    : entry.kind === "hit" ? hitRow
                    : entry.kind === "main-heading" ? mainHeading
                    : entry.kind === "archived-heading" ? archivedHeading
                    : entry.kind === "blocked-heading" ? blockedHeading
                    : entry.kind === "matches-caption" ? matchesCaption
                    : entry.kind === "empty" ? emptyState
                    : entry.kind === "requests" ? requests
                    : null
            }

            Component {
                id: chatRow
                Item {
                    width: body.width
                    height: row.height

                    Rectangle {
                        x: -16
                        width: parent.width + 32
                        height: parent.height
                        color: KitTokens.tokens.surface
                        opacity: 0.94
                    }
                    ChatRow {
                        id: row
                        width: parent.width
                        opacity: entry.blocked ? 0.7 : 1
                        contactId: entry.contactId
                        accent: entry.accent
                        archived: entry.archived
                        blocked: entry.blocked
                        showCircle: entry.showCircle
                    }
                }
            }
            Component {
                id: hitRow
                Column {
                    width: body.width
                    Rectangle {
                        visible: entry.ListView.previousSection === "hit"
                        x: 60
                        width: parent.width - 60
                        height: 1
                        color: KitTokens.tokens.divider
                    }
                    ContentHitRow {
                        width: parent.width
                        contactId: entry.contactId
                        hitText: entry.hitText
                        hitCount: entry.hitCount
                    }
                }
            }
            Component {
                id: mainHeading
                HandlesHeading {
                    objectName: "chats-main-heading"
                    width: body.width
                    icon: chats.mainIcon
                    title: chats.mainTitle
                    count: chats.mainCount
                    unread: chats.mainUnread
                }
            }
            Component {
                id: archivedHeading
                HandlesHeading {
                    objectName: "chats-archived-heading"
                    width: body.width
                    icon: "archive"
                    title: "Archived :Handles"
                    count: entry.sectionCount
                }
            }
            Component {
                id: blockedHeading
                HandlesHeading {
                    objectName: "chats-blocked-heading"
                    width: body.width
                    icon: "block"
                    title: "Blocked :Handles"
                    count: entry.sectionCount
                }
            }
            Component {
                id: matchesCaption
                Row {
                    objectName: "chats-matches-caption"
                    spacing: 6
                    bottomPadding: 6
                    KitIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "search"
                        size: 16
                        color: KitTokens.tokens.muted
                    }
                    L.Text {
                        anchors.verticalCenter: parent.verticalCenter
                        english: "MATCHES IN MESSAGES"
                        font.pixelSize: Math.round(11.5)
                        font.weight: Font.ExtraBold
                        font.letterSpacing: 1.2
                        color: KitTokens.tokens.muted
                    }
                }
            }
            Component {
                id: emptyState
                EmptyChats {
                    width: body.width
                    searching: entry.searchingEmpty
                }
            }
            Component {
                id: requests
                RequestsSection {
                    width: body.width
                    ids: entry.ids
                }
            }
        }

        footer: Item {
            width: list.width
            height: trust.implicitHeight + 28

            TrustCard {
                id: trust
                x: 15
                y: 18
                width: list.width - 30
            }
        }
    }

    Component {
        id: focusAdd
        FocusAddButton {}
    }

    GradientFab {
        objectName: "chats-compose-fab"
        anchors { right: parent.right; bottom: parent.bottom; margins: 18 }
        icon: "add_comment"
        onClicked: screen.showComposeMenu()
    }
}
