import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The Experience hub: how the app looks and behaves, call audio and tools,
// battery behaviour, and three ways to get to know the app.
SettingsPageFrame {
    id: page

    objectName: "settings-hub.experience"
    title: "Experience"

    ExperienceHubController { id: hub }
    ChoiceCardsController { id: cards }

    function showLanguagePicker() {
        hub.refreshLanguageIndex()
        Sheets.showModal(page, languageSheet)
    }

    Component { id: languageSheet; LanguagePicker {} }

    ListPanel {
        width: parent.width

        PanelRow {
            objectName: "add-ons"
            icon: "star"
            accent: Theme.tokens.violet
            title: "Add-ons"
            subtitle: hub.addOnsSubtitle
            dot: hub.addOnsDot
            tappable: true
            onTapped: page.openNamed("AddOnsScreen")
        }
        VelkaniSwitchTile {
            objectName: "experience.full-quality"
            sidePadding: 0
            width: parent.width
            icon: "visibility"
            title: "Send photos at full quality"
            subtitle: hub.fullQualitySubtitle
            value: hub.sendFullQuality
            onChanged: on => hub.setSendFullQuality(on)
        }
        L.Text {
            objectName: "experience.photo-size"
            x: 58
            width: parent.width - 58
            bottomPadding: 8
            english: hub.photoSizeLine
            untranslated: true
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.tokens.muted
        }
        PanelRow {
            objectName: "experience.language"
            icon: "forum"
            title: L.Lang.keyed("language", L.Lang.revision)
            subtitle: hub.languageName
            tappable: true
            onTapped: page.showLanguagePicker()
        }
        ThemeSelector { width: parent.width; cards: cards }
        ChatLine2Selector { width: parent.width; cards: cards }
        VelkaniSwitchTile {
            objectName: "experience.calm-mode"
            sidePadding: 0
            width: parent.width
            icon: "visibility_off"
            title: "Calm mode"
            subtitle: "Reduce motion & dim the ambient glow (low-stimulation)"
            value: hub.calmMode
            onChanged: on => hub.setCalmMode(on)
        }
        PanelRow {
            objectName: "experience.custom-themes"
            icon: "palette"
            title: "Custom Themes"
            subtitle: "Themes, bubbles, background, wallpaper and buttons"
            tappable: true
            onTapped: page.openNamed("CustomThemesScreen")
        }
        QuickActionsCard { width: parent.width; cards: cards }
        DoubleTapCard { width: parent.width; cards: cards }
        MessageMenuCard { width: parent.width; cards: cards }
        MessageOrderSelector { width: parent.width; cards: cards }
        VelkaniSwitchTile {
            objectName: "swipe-archive-switch"
            sidePadding: 0
            width: parent.width
            icon: "archive"
            title: "Swipe right to archive"
            subtitle: "Left to right on a chat in the Chats tab archives it (asks first)"
            value: hub.swipeArchive
            onChanged: on => hub.setSwipeArchive(on)
        }
        VelkaniSwitchTile {
            objectName: "swipe-delete-switch"
            sidePadding: 0
            width: parent.width
            icon: "delete"
            title: "Swipe left to delete"
            subtitle: "Right to left on a chat in the Chats tab deletes it (asks first)"
            value: hub.swipeDelete
            onChanged: on => hub.setSwipeDelete(on)
        }
        VelkaniSwitchTile {
            objectName: "experience.e2e-banner"
            sidePadding: 0
            width: parent.width
            icon: "lock"
            title: "Encryption notice in chats"
            subtitle: "Show the end-to-end encryption line under every chat header"
            value: hub.e2eBanner
            onChanged: on => hub.setE2eBanner(on)
        }
        VelkaniSwitchTile {
            objectName: "experience.noise-cancel"
            sidePadding: 0
            width: parent.width
            icon: "phone"
            title: "Noise cancellation"
            subtitle: "On-device echo + noise suppression during calls"
            value: hub.noiseCancellation
            onChanged: on => hub.setNoiseCancellation(on)
        }
        Repeater {
            model: hub.callTools
            delegate: VelkaniSwitchTile {
                required property var modelData
                objectName: "call-tool." + modelData.key
                sidePadding: 0
                width: parent.width
                icon: modelData.icon
                title: modelData.title
                subtitle: modelData.subtitle
                value: hub.callToolsOn[modelData.key] === true
                onChanged: on => hub.setCallTool(modelData.key, on)
            }
        }
        VoiceCardActionsCard { width: parent.width }
        PanelRow {
            objectName: "experience.transcript-language"
            icon: "forum"
            accent: Theme.tokens.violet
            title: "Transcript language"
            subtitle: hub.transcriptSubtitle
            tappable: true
            onTapped: page.pickTranscriptLanguage()
        }
        SpeechPackRow { width: parent.width }
        PanelRow {
            objectName: "experience.battery"
            leading: Component {
                IconOrb {
                    icon: hub.thermalWarning ? "warning" : "bolt"
                    accent: hub.thermalWarning ? Theme.tokens.danger : Theme.tokens.brand
                }
            }
            title: "Battery & performance"
            subtitle: hub.batterySubtitle
            trailing: Component {
                ToolButton {
                    objectName: "experience.battery-refresh"
                    width: 40
                    height: 40
                    ToolTip.visible: hovered
                    ToolTip.text: L.Lang.translate("Refresh", L.Lang.revision)
                    contentItem: Item {
                        KitIcon { anchors.centerIn: parent; name: "refresh"; size: 20; color: Theme.tokens.muted }
                    }
                    background: null
                    onClicked: hub.refreshPower()
                }
            }
        }
        VelkaniSwitchTile {
            objectName: "experience.battery-saver"
            sidePadding: 0
            width: parent.width
            icon: "bolt"
            title: "Battery saver"
            subtitle: hub.batterySaverSubtitle
            value: hub.lowPower
            onChanged: on => hub.setLowPower(on)
        }
        PanelRow {
            objectName: "experience.learn"
            icon: "videocam"
            title: "How Velkani works"
            subtitle: "Short videos with Kalvo \u00b7 downloaded when you tap one"
            tappable: true
            onTapped: page.openNamed("LearnScreen")
        }
        PanelRow {
            objectName: "experience.replay-tour"
            icon: "refresh"
            title: "Replay welcome tour"
            subtitle: "See the first-run tour again"
            tappable: true
            onTapped: hub.replayTour()
        }
        PanelRow {
            objectName: "experience.sample-chats"
            icon: "videocam"
            title: "Preview with sample chats"
            subtitle: "Fills the app with example conversations \u00b7 nothing is saved"
            tappable: true
            onTapped: hub.confirmDemoChats(page)
        }
    }
}
