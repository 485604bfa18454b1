import QtQuick
import Velkani.Theme
import Velkani.Kit

// Every foundation widget of the kit on one page, for screenshots in the
// light and the dark theme.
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
                spacing: 16
                VelkaniLogo { size: 64 }
                VelkaniLogo { size: 30; anchors.verticalCenter: parent.verticalCenter }
                VelkaniTagline { anchors.verticalCenter: parent.verticalCenter }
            }
            GradientButton { label: "Continue"; icon: "arrow_forward" }
            GradientButton { label: "Saving"; busy: true }
            GradientOutlineButton { label: "Scan a code"; icon: "qr" }
            Row {
                spacing: 10
                GradientMiniButton { label: "Add"; icon: "add" }
                GradientMiniButton { label: "Off"; icon: "lock"; enabled: false }
                GradientFab { icon: "edit" }
            }
            Row {
                spacing: 10
                VelkaniButton { label: "Send"; icon: "arrow_forward" }
                VelkaniButton { label: "Later"; icon: "lock"; kind: "secondary" }
                VelkaniButton { label: "Delete"; kind: "danger" }
            }
            Row {
                spacing: 10
                VelkaniButton { label: "Busy"; busy: true }
                VelkaniButton { label: "Disabled"; enabled: false }
                DialogPrimaryAction { label: "Confirm" }
                DialogPrimaryAction { label: "Remove"; danger: true }
            }
            VelkaniButtonBar {
                width: parent.width
                caption: "Two stacked actions, primary on top"
                DialogPrimaryAction { label: "Save" }
                KitTextButton { label: "Cancel" }
            }
        }

        Column {
            width: 380
            spacing: 14

            GlassCard {
                width: parent.width
                raised: true
                Column {
                    spacing: 6
                    GradientText { english: "Glass card, raised"; font.pixelSize: 16; font.weight: Font.Bold }
                    FitLabel { width: 300; english: "A label that shrinks to fit the width it is given" }
                }
            }
            GlassCard {
                width: parent.width
                tint: Theme.tokens.brand
                Row {
                    spacing: 10
                    IconOrb { icon: "lock" }
                    IconOrb { icon: "delete"; accent: Theme.tokens.danger }
                    GradientIcon { name: "person"; size: 28; anchors.verticalCenter: parent.verticalCenter }
                }
            }
            SettingsIconTone {
                width: parent.width
                height: 48
                Row {
                    spacing: 10
                    IconOrb { icon: "info" }
                    GradientIcon { name: "check_circle"; size: 28; anchors.verticalCenter: parent.verticalCenter }
                }
            }
            Rectangle {
                width: 196
                height: 196
                radius: 12
                color: "white"
                VelkaniQr {
                    anchors.centerIn: parent
                    width: 168
                    height: 168
                    data: "velkani://add?u=night_owl_42"
                    moduleColour: "#0A0B11"
                }
            }
        }

        Column {
            width: 400
            spacing: 14

            ChromePanel {
                width: parent.width
                Column {
                    spacing: 8
                    SheetGrabber { }
                    SheetTitleBar { width: 376; titleRow: Component { GradientText { english: "Sheet title bar" } } }
                    SheetCloseButton { }
                }
            }
            ChromePanel {
                width: parent.width
                fill: KitInk.noticeFill("success", KitInk.revision)
                Row {
                    spacing: 10
                    GradientIcon { name: "check_circle"; size: 20 }
                    GradientText { english: "Success notice body"; font.pixelSize: 14 }
                }
            }
            ChromePanel {
                width: parent.width
                Row {
                    spacing: 10
                    KitIcon { name: "error"; size: 20; color: Theme.tokens.danger }
                    GradientText { english: "Error notice body"; color: Theme.tokens.ink; font.pixelSize: 14 }
                }
            }
            PromptField { width: parent.width; englishHint: "Name this Focus" }
            PromptField { width: parent.width; initial: "secret"; obscure: true }
            KitSpinner { color: Theme.tokens.brand }
        }
    }
}
