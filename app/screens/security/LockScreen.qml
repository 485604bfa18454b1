import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The full-window layer over the app while it is locked: the app PIN on the
// pad, or the recovery phrase. It goes when the state clears its locked flag.
Rectangle {
    id: screen

    objectName: "lock-screen"
    color: Theme.tokens.page

    LockScreenController {
        id: controller
        onPhraseTried: phrase.text = ""
    }

    // The layer takes every tap that its controls do not.
    MouseArea { anchors.fill: parent }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: Math.min(screen.width - 48, 420)
            height: Math.max(screen.height - 44, implicitHeight)
            x: (screen.width - width) / 2
            spacing: 12

            readonly property real spare: Math.max(0, height - head.height - controls.height - errorLine.height - 8
                - 5 * spacing)

            Item { width: 1; height: column.spare * 2 / 5 }

            Column {
                id: head
                width: parent.width
                spacing: 12

                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 88
                    height: 88
                    radius: 44
                    color: Theme.tokens.surface
                    VelkaniLogo { anchors.centerIn: parent; size: 64 }
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    InitialsAvatar {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 44
                        name: controller.initials
                        avatarPath: controller.avatarPath
                    }
                    L.Text {
                        objectName: "lock.title"
                        anchors.verticalCenter: parent.verticalCenter
                        untranslated: true
                        english: controller.title
                        font.pixelSize: 22
                        font.weight: Font.ExtraBold
                        color: Theme.tokens.ink
                    }
                }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 6
                    KitIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "lock"
                        size: 14
                        color: Theme.tokens.ink2
                    }
                    L.Text {
                        english: "Velkani is locked"
                        font.pixelSize: 14
                        color: Theme.tokens.ink2
                    }
                }
            }

            Item { width: 1; height: column.spare * 3 / 5 }

            L.Text {
                id: errorLine
                objectName: "lock.error"
                width: parent.width
                visible: controller.errorLineShown
                height: visible ? implicitHeight : 0
                horizontalAlignment: Text.AlignHCenter
                untranslated: true
                english: controller.errorText
                wrapMode: Text.Wrap
                color: Theme.tokens.danger
            }

            Column {
                id: controls
                width: parent.width
                spacing: 10

                // Phrase mode.
                TextArea {
                    id: phrase
                    objectName: "lock.phrase"
                    visible: controller.phraseMode
                    width: parent.width
                    height: visible ? Math.max(64, implicitHeight) : 0
                    wrapMode: TextEdit.Wrap
                    placeholderText: L.Lang.translate("Enter your 12-word recovery phrase", L.Lang.revision)
                    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
                    Keys.onReturnPressed: unlock.clicked()
                    Keys.onEnterPressed: unlock.clicked()

                    KitTextButton {
                        id: clearKey
                        objectName: "lock.phrase-clear"
                        anchors { right: parent.right; top: parent.top }
                        visible: phrase.text !== ""
                        label: "\u2715"
                        HoverHandler { id: clearHover }
                        ToolTip.visible: clearHover.hovered
                        ToolTip.text: L.Lang.translate("Clear and start again", L.Lang.revision)
                        onClicked: {
                            phrase.text = ""
                            controller.clearError()
                        }
                    }
                }
                GradientButton {
                    id: unlock
                    objectName: "lock.phrase-unlock"
                    visible: controller.phraseMode
                    width: parent.width
                    icon: "lock_open"
                    label: "Unlock"
                    onClicked: {
                        phrase.focus = false
                        controller.submitPhrase(phrase.text)
                    }
                }
                KitTextButton {
                    objectName: "lock.use-pin"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: controller.phraseMode && controller.hasAppPin
                    label: "Use Velkani PIN instead"
                    onClicked: {
                        phrase.text = ""
                        controller.usePhrase(false)
                    }
                }

                // PIN mode.
                PinEntry {
                    objectName: "lock.pad"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !controller.phraseMode && controller.hasAppPin
                    length: controller.digits
                    enabled: controller.padEnabled
                    errorText: controller.errorText
                    hintText: controller.hintText
                    resetCounter: controller.attempts
                    onDone: digits => controller.submitPin(digits)
                }
                KitTextButton {
                    objectName: "lock.forgot"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !controller.phraseMode && controller.hasAppPin
                    enabled: !controller.unlocking
                    label: "Forgot PIN?"
                    onClicked: controller.forgotPin()
                }

                // Without an app PIN, and on the pad's screen too.
                GradientOutlineButton {
                    objectName: "lock.use-phrase"
                    width: parent.width
                    visible: !controller.phraseMode
                    enabled: !controller.unlocking
                    label: "Use recovery phrase"
                    onClicked: controller.usePhrase(true)
                }
            }

            Item { width: 1; height: 8 }
        }
    }
}
