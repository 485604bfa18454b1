import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Kit

// A full-window page that stops the user where the app cannot go on by
// itself: the logo, a mascot sticker, a title, the explanation, optionally
// a progress bar and an action, and a footnote. No back action leaves it:
// it keeps the keyboard focus and takes Escape, the back key and the
// mouse's back button for itself. A negative progress sweeps; NaN shows no
// bar.
Rectangle {
    id: gate

    property string mascot
    property string title
    property string text
    property string actionLabel
    property bool busy: false
    property real progress: NaN
    property string progressCaption
    property string footnote
    property Component extra

    signal action()

    objectName: "brand-gate"
    color: KitTokens.tokens.page
    focus: true

    Component.onCompleted: forceActiveFocus()
    Keys.onShortcutOverride: event => event.accepted = BrandGateSupport.isBackKey(event.key)
    Keys.onPressed: event => event.accepted = BrandGateSupport.isBackKey(event.key)
    Keys.onReleased: event => event.accepted = BrandGateSupport.isBackKey(event.key)

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton | Qt.ForwardButton
    }

    Flickable {
        id: scroll
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.height + 48)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: Math.min(440, scroll.width - 56)
            x: (scroll.width - width) / 2
            y: Math.max(24, (scroll.height - height) / 2)

            VelkaniLogo {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 44
            }
            Item { width: 1; height: 18 }
            Rectangle {
                objectName: "brand-gate-mascot"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 132
                height: 132
                radius: 66
                color: KitTokens.tokens.surface2
                border.width: 1
                border.color: KitTokens.tokens.border

                Image {
                    id: sticker
                    objectName: "brand-gate-sticker"
                    anchors { fill: parent; margins: 16 }
                    source: gate.mascot !== "" ? BrandGateSupport.mascotUrl(gate.mascot) : ""
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    visible: status === Image.Ready
                }
                VelkaniLogo {
                    objectName: "brand-gate-mascot-logo"
                    anchors.centerIn: parent
                    visible: sticker.status !== Image.Ready && sticker.status !== Image.Loading
                    size: 72
                }
            }
            Item { width: 1; height: 22 }
            L.Text {
                objectName: "brand-gate-title"
                width: parent.width
                english: gate.title
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: KitTokens.tokens.ink
                font.pixelSize: 24
                font.weight: Font.ExtraBold
                font.letterSpacing: -0.3
            }
            Item { width: 1; height: 10 }
            L.Text {
                objectName: "brand-gate-text"
                width: parent.width
                english: gate.text
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeight: 1.5
                color: KitTokens.tokens.ink2
                font.pixelSize: Math.round(14.5)
            }
            Column {
                width: parent.width
                visible: !isNaN(gate.progress)
                topPadding: 22

                BrandProgressBar {
                    objectName: "brand-gate-progress"
                    width: parent.width
                    height: 6
                    value: gate.progress < 0 ? NaN : gate.progress
                }
                L.Text {
                    objectName: "brand-gate-progress-caption"
                    visible: gate.progressCaption !== ""
                    width: parent.width
                    topPadding: 10
                    english: gate.progressCaption
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    color: KitTokens.tokens.ink2
                    font.pixelSize: 13
                }
            }
            Item {
                width: parent.width
                visible: gate.actionLabel !== ""
                height: 26 + 56

                GradientButton {
                    objectName: "brand-gate-action"
                    y: 26
                    width: parent.width
                    buttonHeight: 56
                    label: gate.actionLabel
                    icon: "arrow_forward"
                    busy: gate.busy
                    onClicked: gate.action()
                }
            }
            Column {
                width: parent.width
                visible: gate.extra !== null
                topPadding: 22

                Loader {
                    objectName: "brand-gate-extra"
                    width: parent.width
                    active: gate.extra !== null
                    sourceComponent: gate.extra
                }
            }
            Item { width: 1; height: 14 }
            L.Text {
                objectName: "brand-gate-footnote"
                width: parent.width
                english: gate.footnote
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                color: KitTokens.tokens.muted
                font.pixelSize: Math.round(12.5)
            }
        }
    }
}
