import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.Kit

// The kit's avatars, rows, bars, identity pieces, labels, chips and settings
// choices on one page, for screenshots in the light and the dark theme.
Rectangle {
    id: gallery

    width: 1280
    height: 900
    color: Theme.tokens.page

    Row {
        x: 24
        y: 24
        spacing: 32

        Column {
            width: 380
            spacing: 14

            Row {
                spacing: 12
                InitialsAvatar { name: "Night Owl"; size: 44; online: true }
                InitialsAvatar { name: "Book club"; size: 44; group: true }
                InitialsAvatar { name: "Work"; size: 44; focusCollection: true }
                InitialsAvatar { name: "Velkani"; size: 44; official: true }
                InitialsAvatar { name: "Small"; size: 28 }
                VoiceWaveAvatar {
                    level: 0.7
                    InitialsAvatar { name: "Recording"; size: 34 }
                }
            }
            VelkaniAppBar {
                width: parent.width
                title: Component { GradientText { english: "App bar"; font.pixelSize: 18; font.weight: Font.Bold } }
                HomeMarkButton {}
            }
            VelkaniSearchField { width: parent.width; hint: "Search chats"; text: "night" }
            Row {
                spacing: 12
                VelkaniSelect { width: 200; value: "Daily"; items: ["Daily", "Weekly", "Monthly"] }
                VelkaniSelect { width: 150; value: "Off"; items: ["Off"]; enabled: false }
            }
            Row {
                spacing: 12
                SwatchButton { swatch: Theme.tokens.brand; label: "Accent" }
                SwatchButton { swatch: "#E9A23B"; label: "Warm" }
                OnOffBadge { on: true }
                OnOffBadge { on: false }
                OnOffBadge { on: true; enabled: false }
            }
            HandleName {
                verified: true
                starred: true
                name: Component { Text { text: ":night_owl_42"; color: Theme.tokens.ink; font.pixelSize: 15; font.weight: Font.Bold } }
            }
            AccountIdCard { width: parent.width; accountId: "a7f3c9e2b1d04f68"; label: "Account ID" }
            ExpandableText {
                width: parent.width
                maxLines: 2
                text: "Expandable text keeps long notes short until they are opened: this one runs over more than two lines, so it ends with a way to read the rest of it."
            }
            Row {
                spacing: 16
                Text { text: KitLabels.formatTime(Date.now() - 3600000); color: Theme.tokens.muted }
                Text { text: KitLabels.formatLastSeen(Date.now() - 86400000 * 2); color: Theme.tokens.muted }
                SecureBadge { text: "Sealed" }
            }
        }

        Column {
            width: 380
            spacing: 14

            Row {
                spacing: 8
                VelkaniCapsule { label: "All"; count: "12"; selected: true }
                VelkaniCapsule { label: "Unread"; icon: "info"; count: "3" }
                VelkaniCapsule { label: "Locked"; icon: "lock"; enabled: false }
            }
            CircleCapsuleRow {
                width: parent.width
                totalCount: 9
                selectedId: "c2"
                circles: [{ id: "c1", name: "Family", count: 4 }, { id: "c2", name: "Work", count: 5 }]
            }
            StackedFilterRow {
                width: parent.width
                selectedIndex: 1
                chips: [{ label: "Chats", icon: "person", count: 5 }, { label: "Groups", icon: "add", count: 2 }, { label: "Locked", icon: "lock", count: 0 }]
            }
            FilterTitle { label: "Showing"; value: "Work" }
            SurfaceCard {
                width: parent.width
                outlined: true
                Text { text: "Surface card, outlined"; color: Theme.tokens.ink }
            }
            CardNote { width: parent.width; text: "A card note stands under cards in the muted colour." }
        }

        Column {
            width: 400
            spacing: 8

            ListPanel {
                width: parent.width
                PanelRow { icon: "lock"; title: "Privacy"; subtitle: "Who can reach you"; tappable: true; dot: true }
                PanelRow { icon: "delete"; title: "Delete account"; accent: Theme.tokens.danger; tappable: true }
                VelkaniSwitchTile { width: parent.width; title: "Read receipts"; subtitle: "Show when you have read a message"; value: true; icon: "check" }
            }
            ListPanel {
                width: parent.width
                SettingsRadioGroup {
                    width: parent.width
                    icon: "info"
                    title: "Theme"
                    note: "How the app looks"
                    value: "dark"
                    choices: [{ value: "light", label: "Light" }, { value: "dark", label: "Dark", subtitle: "Easier on the eyes at night" }, { value: "system", label: "System" }]
                }
            }
            ListPanel {
                width: parent.width
                SettingsToggleGroup {
                    width: parent.width
                    icon: "lock"
                    title: "Notifications"
                    toggles: [{ key: "sound", label: "Sound" }, { key: "preview", label: "Show previews", icon: "info" }]
                    values: ({ sound: true, preview: false })
                }
            }
            AccountSwitcher { title: "Chats" }
        }
    }
}
