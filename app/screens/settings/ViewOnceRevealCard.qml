import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// How long an opened view-once photo, video or note stays open: until it
// is closed, or a custom time of minutes and seconds set with "Set".
SettingsRadioGroup {
    id: card

    objectName: "view-once-card"
    icon: "visibility"
    title: "View-once closes after"
    note: "A view-once photo, video or note closes by itself after this long. It burns when it closes, as always."
    choices: [
        { value: "closed", label: "Once closed", subtitle: "It stays open until you close it" },
        { value: "custom", label: "Custom timer", subtitle: "It closes by itself after a time you set" }
    ]
    value: reveal.choice
    extras: ({ "custom": customRow })
    onChanged: value => value === "closed" ? reveal.chooseClosed() : reveal.chooseCustom()

    ViewOnceRevealController { id: reveal }

    component TimeField: TextField {
        width: 72
        maximumLength: 3
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegularExpressionValidator { regularExpression: /[0-9]{0,3}/ }
        color: Theme.tokens.ink
        placeholderTextColor: Theme.tokens.muted
    }

    Component {
        id: customRow
        Row {
            spacing: 10
            TimeField {
                objectName: "view-once-min"
                placeholderText: L.Lang.translate("Minutes", L.Lang.revision)
                text: reveal.minutes
                onTextEdited: reveal.minutes = text
            }
            TimeField {
                objectName: "view-once-sec"
                placeholderText: L.Lang.translate("Seconds", L.Lang.revision)
                text: reveal.seconds
                onTextEdited: reveal.seconds = text
            }
            VelkaniButton {
                objectName: "view-once-set"
                visible: reveal.setShown
                label: "Set"
                onClicked: {
                    reveal.set()
                    forceActiveFocus()
                }
            }
        }
    }
}
