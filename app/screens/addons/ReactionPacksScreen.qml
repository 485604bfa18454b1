import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The reaction packs page: the face-reaction packs on this device and the
// ones the maker publishes. Opened with `packId`, it gets that pack by
// itself once the published index lists it.
SettingsPageFrame {
    id: page

    property string packId

    objectName: "reaction-packs-screen"
    title: "Reaction packs"
    readonly property alias controller: packs

    ReactionPacksScreenController {
        id: packs
        packId: page.packId
    }
    Component.onCompleted: Qt.callLater(() => packs.start(page))
    onPulled: packs.refreshNow(page)

    AddOnsNote {
        objectName: "reaction-packs.intro"
        english: packs.intro
        bottomPadding: 12
    }

    AddOnsHeading { english: "On this device"; first: true }
    ListPanel {
        width: parent.width
        visible: packs.loaded.length > 0
        Repeater {
            model: packs.loaded
            PanelRow {
                id: loadedRow
                required property var modelData
                objectName: "reaction-packs.loaded-" + modelData.id
                icon: "auto_awesome"
                title: modelData.name
                subtitle: modelData.subtitle
                trailing: Component {
                    KitTextButton {
                        objectName: "reaction-packs.remove-" + loadedRow.modelData.id
                        label: "Remove"
                        onClicked: packs.remove(page, loadedRow.modelData.id)
                    }
                }
            }
        }
    }
    AddOnsNote {
        objectName: "reaction-packs.none"
        visible: packs.loaded.length === 0
        english: "No reaction pack yet. Get one below and the tray fills."
    }

    AddOnsRefreshHeading {
        english: packs.fromHeading
        busy: packs.busy
        buttonName: "reaction-packs.refresh"
        onRefresh: packs.refreshNow(page)
    }
    AddOnsNote {
        objectName: "reaction-packs.note"
        visible: packs.publishedNote !== ""
        english: packs.publishedNote
    }
    ListPanel {
        width: parent.width
        visible: packs.published.length > 0
        Repeater {
            model: packs.published
            PanelRow {
                id: publishedRow
                required property var modelData
                objectName: "reaction-packs.published-" + modelData.id
                icon: "star"
                title: modelData.name
                subtitle: modelData.subtitle
                trailing: Component {
                    KitTextButton {
                        objectName: "reaction-packs.button-" + publishedRow.modelData.id
                        label: publishedRow.modelData.label
                        enabled: publishedRow.modelData.pressable
                        ink: publishedRow.modelData.pressable ? Theme.tokens.green : Theme.tokens.muted
                        onClicked: packs.get(page, publishedRow.modelData.id)
                    }
                }
            }
        }
    }
}
