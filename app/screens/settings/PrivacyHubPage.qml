import QtQuick
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The Privacy hub: what the service does not know, and the switches that
// decide what others learn about me.
SettingsPageFrame {
    id: page

    objectName: "settings-hub.privacy"
    title: "Privacy"

    PrivacyHubController { id: hub }

    component NothingRow: Row {
        property string key
        width: parent.width
        spacing: 8
        KitIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "block"
            size: 14
            color: Theme.tokens.muted
        }
        L.Text {
            width: parent.width - 22 - value.width - 8
            english: L.Lang.keyed(parent.key, L.Lang.revision)
            untranslated: true
            color: Theme.tokens.ink2
            font.pixelSize: 13
        }
        L.Text {
            id: value
            english: L.Lang.keyed("not_collected", L.Lang.revision)
            untranslated: true
            color: Theme.tokens.green
            font.pixelSize: 13
            font.bold: true
        }
    }

    ListPanel {
        width: parent.width

        PanelSection {
            objectName: "privacy.what-we-know"
            width: parent.width
            Row {
                spacing: 10
                KitIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "shield"
                    size: 22
                    color: Theme.tokens.ink
                }
                L.Text {
                    english: L.Lang.keyed("what_we_know", L.Lang.revision)
                    untranslated: true
                    font.pixelSize: 16
                    font.bold: true
                    color: Theme.tokens.ink
                }
            }
            NothingRow { key: "kv_name" }
            NothingRow { key: "kv_age" }
            NothingRow { key: "kv_phone" }
            NothingRow { key: "kv_email" }
            L.Text {
                width: parent.width
                english: L.Lang.keyed("know_nothing", L.Lang.revision)
                untranslated: true
                wrapMode: Text.Wrap
                color: Theme.tokens.green
                font.pixelSize: 13
            }
        }
        VelkaniSwitchTile {
            sidePadding: 0
            objectName: "privacy.presence"
            width: parent.width
            icon: hub.sharePresence ? "visibility" : "visibility_off"
            title: "Show when I\u2019m online"
            subtitle: hub.presenceSubtitle
            value: hub.sharePresence
            onChanged: on => hub.setSharePresence(on)
        }
        VelkaniSwitchTile {
            sidePadding: 0
            objectName: "privacy.last-seen"
            width: parent.width
            icon: "schedule"
            title: "Show my last seen"
            subtitle: hub.lastSeenSubtitle
            value: hub.lastSeenShown
            enabled: hub.lastSeenEnabled
            onChanged: on => hub.setShareLastSeen(on)
        }
        VelkaniSwitchTile {
            sidePadding: 0
            objectName: "privacy.link-previews"
            width: parent.width
            icon: "link_off"
            title: "Link previews I send"
            subtitle: "When you paste a link, THIS phone builds a small card (title, picture, real site name) and seals it into the message. The other side never fetches anything, and the relay never sees the link. Off in a duress session."
            value: hub.linkPreviews
            onChanged: on => hub.setLinkPreviews(on)
        }
        ViewOnceRevealCard { width: parent.width }
        PanelRow {
            objectName: "privacy.findability"
            icon: "person_add"
            title: "People who have my number can find me"
            subtitle: hub.findabilitySubtitle
            tappable: true
            onTapped: page.openNamed("DiscoveryScreen")
        }
        CallPrivacyCard { width: parent.width }
    }
}
