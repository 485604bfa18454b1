import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The add-ons page: automatic updates, the language packs, the door to the
// reaction packs, the built-in ringtones and the note on GIFs. Opening it
// (and pulling it down) refreshes the published indexes.
SettingsPageFrame {
    id: page

    objectName: "addons-screen"
    title: "Add-ons"
    readonly property alias controller: addOns

    AddOnsScreenController { id: addOns }
    Component.onCompleted: Qt.callLater(addOns.refresh)
    onPulled: addOns.refresh()

    function pickLanguage() {
        addOns.refreshLanguageIndex()
        Sheets.showModal(page, languageSheet)
    }
    Component { id: languageSheet; LanguagePicker {} }

    AddOnsNote {
        objectName: "packs-intro"
        english: addOns.intro
        bottomPadding: 12
    }

    ListPanel {
        width: parent.width
        VelkaniSwitchTile {
            objectName: "packs-auto"
            sidePadding: 0
            width: parent.width
            icon: "sync"
            title: "Update add-ons automatically"
            subtitle: addOns.autoSubtitle
            value: addOns.autoUpdate
            onChanged: on => addOns.setAutoUpdate(on)
        }
    }

    AddOnsHeading { english: "Languages" }
    ListPanel {
        width: parent.width
        PanelRow {
            objectName: "packs-lang-en"
            icon: "forum"
            title: "English"
            subtitle: addOns.englishSubtitle
        }
        Repeater {
            model: addOns.languageRows
            PanelRow {
                id: languageRow
                required property var modelData
                objectName: "packs-lang-" + modelData.code
                icon: "forum"
                title: modelData.title
                subtitle: modelData.subtitle
                trailing: modelData.control === "" ? null : control
                Component {
                    id: control
                    KitTextButton {
                        objectName: "packs-lang-" + languageRow.modelData.control + "-" + languageRow.modelData.code
                        label: languageRow.modelData.control === "update" ? "Update" : "Remove"
                        ink: languageRow.modelData.control === "update" ? Theme.tokens.green : Theme.tokens.ink2
                        onClicked: {
                            if (languageRow.modelData.control === "update")
                                addOns.updateLanguage(page, languageRow.modelData.code)
                            else
                                addOns.removeLanguage(page, languageRow.modelData.code)
                        }
                    }
                }
            }
        }
        PanelRow {
            objectName: "packs-lang-choose"
            icon: "tune"
            title: "Language of the app"
            subtitle: addOns.chooseSubtitle
            tappable: true
            onTapped: page.pickLanguage()
        }
    }
    AddOnsNote {
        objectName: "packs-lang-error"
        visible: addOns.languageError !== ""
        english: addOns.languageError
    }

    AddOnsHeading { english: "Stickers and reactions" }
    ListPanel {
        width: parent.width
        PanelRow {
            objectName: "packs-reactions"
            icon: "auto_awesome"
            title: "Reaction packs"
            subtitle: addOns.reactionsSubtitle
            dot: addOns.reactionsDot
            tappable: true
            onTapped: page.openNamed("ReactionPacksScreen")
        }
    }

    AddOnsHeading { english: "Ringtones" }
    ListPanel {
        width: parent.width
        PanelRow {
            objectName: "packs-ringtones"
            icon: "phone"
            title: "Velkani\u2019s tunes"
            subtitle: addOns.ringtoneSubtitle
            tappable: true
            onTapped: addOns.pickRingtone(page)
        }
    }

    AddOnsHeading { english: "GIFs" }
    ListPanel {
        width: parent.width
        PanelRow {
            objectName: "packs-gifs"
            icon: "palette"
            title: "From your gallery"
            subtitle: "A GIF comes from your own photos, through the GIF icon under the message box, so no GIF catalogue sees what you pick. No pack to keep up to date."
        }
    }
}
