import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.State
import Velkani.Screens

// The first screen of a new user: the six terms and "Accept & Continue",
// which creates the identity and account and gives way to the home; behind
// "I already use Velkani" the ways back into an existing account. Opened
// over an onboarded user's screens it only reviews the terms.
Rectangle {
    id: screen

    // As the root's first screen this screen lies in the Loader the stack holds.
    readonly property StackView navigator: StackView.view ? StackView.view : parent ? parent.StackView.view : null
    readonly property bool review: navigator !== null && StackView.index > 0 && AppScope.state !== null
        && AppScope.state.onboarded
    // The pages the sheet's rows open, set by the shell.
    property Component restoreScreen
    property Component linkScreen
    // The start is shown busy: the shell keeps this screen until it gives way.
    readonly property bool holding: controller.busy && !gaveWay
    property bool gaveWay: false

    objectName: "eula-screen"
    color: Theme.tokens.page

    EulaController {
        id: controller
        onStarted: {
            screen.gaveWay = true
            // The home replaces every page: the root shows it once onboarded.
            if (screen.navigator && screen.navigator.depth > 1)
                screen.navigator.pop(null)
        }
    }

    function openLegal(doc) {
        if (navigator)
            navigator.push(legalPage, { doc: doc })
    }

    function alreadyUse() {
        const route = Sheets.showSheet(screen, alreadyUseSheet, "I already use Velkani")
        if (!route)
            return
        route.finished.connect(choice => {
            if (choice === "restore" || choice === "link") {
                controller.acceptEula()
                const page = choice === "restore" ? screen.restoreScreen : screen.linkScreen
                if (page && screen.navigator)
                    screen.navigator.push(page)
            } else if (choice === "sign_in") {
                controller.signInToRemembered()
            }
        })
    }

    Component {
        id: legalPage
        LegalScreen {}
    }

    Component {
        id: alreadyUseSheet

        Column {
            id: sheetBody
            objectName: "already-use-sheet"
            width: parent ? parent.width : 360
            leftPadding: 20
            rightPadding: 20
            bottomPadding: 18
            spacing: 4

            function pick(choice) {
                const route = KitScopes.routeOf(sheetBody)
                if (route)
                    route.finish(choice)
            }

            PanelRow {
                objectName: "already-use.restore"
                width: sheetBody.width - 40
                icon: "lock_open"
                title: "Restore my account"
                subtitle: "With the 12 words, the recovery code (its QR and seven-word key) or a passkey"
                tappable: true
                onTapped: sheetBody.pick("restore")
            }
            PanelRow {
                objectName: "already-use.link"
                width: sheetBody.width - 40
                icon: "qr"
                title: "Link to my other device"
                subtitle: "Same account on this device \u2014 scan from the one you use"
                tappable: true
                onTapped: sheetBody.pick("link")
            }
            PanelRow {
                objectName: "already-use.sign-in"
                width: sheetBody.width - 40
                visible: controller.hasRememberedAccounts
                icon: "person"
                title: L.Lang.translate("Sign in to an account on this ", L.Lang.revision)
                    + L.Lang.translate("device", L.Lang.revision)
                subtitle: "Face ID / fingerprint, the 12 words or the recovery code"
                tappable: true
                onTapped: sheetBody.pick("sign_in")
            }
            Item { width: 1; height: 10 }
            L.Text {
                width: sheetBody.width - 40
                english: "Continuing accepts the Terms of Use and Privacy Policy above."
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.tokens.muted
            }
        }
    }

    Loader {
        anchors { fill: parent; margins: 24 }
        active: controller.errorText !== ""
        sourceComponent: IdentityErrorView {
            errorText: controller.errorText
            onRetry: controller.go()
        }
    }

    Item {
        anchors.fill: parent
        visible: controller.errorText === ""

        SheetCloseButton {
            objectName: "eula.close"
            anchors { right: parent.right; top: parent.top; margins: 12 }
            visible: screen.review
            z: 1
            handler: () => screen.navigator.pop()
        }

        Flickable {
            id: scroll
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: footer.top }
            contentWidth: width
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: body
                width: Math.min(scroll.width - 48, 560)
                x: (scroll.width - width) / 2
                topPadding: 32
                bottomPadding: 16
                spacing: 14

                GlassCard {
                    objectName: "fresh-start-notice"
                    width: parent.width
                    visible: !screen.review && controller.freshStartNotice
                    implicitHeight: freshRow.implicitHeight + 24
                    Row {
                        id: freshRow
                        width: parent.width
                        spacing: 10
                        KitIcon { name: "star"; color: Theme.tokens.brand; size: 22 }
                        L.Text {
                            width: parent.width - 80
                            english: "Velkani Beta started fresh. Set up again \u2014 it takes a minute."
                            wrapMode: Text.Wrap
                            font.pixelSize: 14
                            color: Theme.tokens.ink
                        }
                        SheetCloseButton {
                            objectName: "fresh-start-notice.close"
                            handler: () => controller.dismissFreshStartNotice()
                        }
                    }
                }

                IconOrb {
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: "lock"
                    diameter: 72
                    accent: Theme.tokens.brand
                }
                GradientText {
                    objectName: "eula.title"
                    anchors.horizontalCenter: parent.horizontalCenter
                    english: "Before we begin"
                    font.pixelSize: 28
                    font.weight: Font.ExtraBold
                }
                L.Text {
                    width: parent.width
                    english: "A few honest things about how Velkani works. Please read them."
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font.pixelSize: 15
                    color: Theme.tokens.ink2
                }

                GlassCard {
                    width: parent.width
                    implicitHeight: terms.implicitHeight + 24
                    Column {
                        id: terms
                        width: parent.width
                        Repeater {
                            model: [
                                { icon: "star", title: "You\u2019re 16 or older",
                                  text: "Velkani is not intended for children under 16." },
                                { icon: "search_off", title: "We collect no personal data",
                                  text: "No name, phone number, or email. Your identity is a key that lives on your own devices." },
                                { icon: "lock", title: "Messages are end-to-end encrypted, and chats between people are post-quantum protected",
                                  text: "We can\u2019t read your messages and can\u2019t recover them for you." },
                                { icon: "badge", title: "Your recovery phrase is everything",
                                  text: "Lose it and your account can\u2019t be reset \u2014 by anyone, including us." },
                                { icon: "block", title: "Use Velkani lawfully", danger: true,
                                  text: "No harassment, abuse, or illegal content. Misuse may end your access." },
                                { icon: "check_circle", title: "Open core, independent audit",
                                  text: controller.openCoreText }
                            ]
                            delegate: TermRow {
                                required property var modelData
                                required property int index
                                objectName: "eula.term-" + index
                                width: terms.width
                                divider: index > 0
                                icon: modelData.icon
                                accent: modelData.danger ? Theme.tokens.danger : Theme.tokens.brand
                                title: modelData.title
                                text: modelData.text
                            }
                        }
                    }
                }

                Text {
                    objectName: "eula.links"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.StyledText
                    font.pixelSize: 12
                    color: Theme.tokens.muted
                    linkColor: Theme.tokens.brand
                    readonly property string linkStyle: "<a href=\"%1\"><b>%2</b></a>"
                    text: L.Lang.translate("By tapping \u201CAccept & Continue\u201D you accept Velkani\u2019s ", L.Lang.revision)
                        + linkStyle.arg("terms").arg(L.Lang.translate("Terms of Use", L.Lang.revision))
                        + L.Lang.translate(" and ", L.Lang.revision)
                        + linkStyle.arg("privacy").arg(L.Lang.translate("Privacy Policy", L.Lang.revision)) + "."
                    onLinkActivated: link => screen.openLegal(link)
                }
            }
        }

        Column {
            id: footer
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 24 }
            spacing: 10

            GradientButton {
                objectName: "eula.accept"
                width: Math.min(parent.width, 560)
                anchors.horizontalCenter: parent.horizontalCenter
                label: "Accept & Continue"
                icon: "check"
                busy: controller.busy
                onClicked: screen.review ? screen.navigator.pop() : controller.go()
            }
            L.Text {
                objectName: "eula.busy-note"
                width: parent.width
                visible: !screen.review && controller.busy
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                untranslated: true
                english: L.Lang.translate("Creating your keys on this ", L.Lang.revision)
                    + L.Lang.translate("device", L.Lang.revision)
                    + L.Lang.translate(" \u2014 nothing is sent to a server but a public key.", L.Lang.revision)
                font.pixelSize: 12
                color: Theme.tokens.muted
            }
            KitTextButton {
                objectName: "eula.already-use"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !screen.review && !controller.busy
                label: "I already use Velkani"
                onClicked: screen.alreadyUse()
            }
        }
    }
}
