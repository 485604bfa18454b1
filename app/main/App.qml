import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Screens
import Velkani.Kit

// The app widget's shell: the theme the state chose, the first screen with
// the root navigator over it, and the app-wide layers over both, bottom to
// top, as the app widget lists them.
Item {
    id: shell

    required property QtObject app
    // The name of the invite sheet being opened, read once by its content.
    property string openingSheet
    // The root navigator, for layers whose own names would hide its id.
    readonly property Item rootStack: navigator

    objectName: app.key
    anchors.fill: parent

    Binding { target: Theme; property: "themeId"; value: shell.app.themeId }
    Binding { target: Theme; property: "dark"; value: shell.app.dark }
    Binding { target: Theme; property: "surfaceSkin"; value: shell.app.surfaceSkin }
    Binding { target: Theme; property: "chatSkin"; value: shell.app.chatSkin }

    // The navigator's page on top: the first screen's own item under its Loader.
    readonly property Item topPage: navigator.currentItem && navigator.currentItem.item !== undefined
        ? navigator.currentItem.item : navigator.currentItem
    // The page paints the whole window in an opaque colour, so the backdrop
    // cannot be seen (and holds still).
    readonly property bool backdropCovered: topPage !== null && topPage.color !== undefined
        && topPage.color.a === 1 && topPage.width >= width && topPage.height >= height

    // The living backdrop, under the navigator and every layer.
    AmbientBackground {
        objectName: "ambient-background"
        anchors.fill: parent
        visible: !shell.backdropCovered
        calm: shell.app.ambientCalm
    }

    // Sees every tap on the window before the screens do, without taking any.
    DuressTouchLayer {
        anchors.fill: parent
        recording: shell.app.duressRecording
        appState: shell.app.state
        onTapped: (column, row) => shell.app.duressTouch(column, row)
    }

    Component {
        id: splash
        Splash {}
    }

    Component {
        id: firstScreenPlaceholder
        ScreenPlaceholder { name: shell.app.firstScreen }
    }

    Component {
        id: homeScreen
        HomeScreen { rootNavigator: navigator }
    }

    Component {
        id: welcomeBackScreen
        WelcomeBackScreen {}
    }

    Component {
        id: chooseAccountScreen
        ChooseAccountScreen {}
    }

    Component {
        id: restoreBackupScreen
        RestoreBackupScreen { afterRestore: true }
    }

    // The pages the terms screen pushes outlive it: it gives way to the
    // restore-backup screen while they still stand, and a page keeps
    // answering only while the context it was made in lives, so they are
    // made here rather than inside the terms screen.
    Component {
        id: restorePage
        RestoreScreen {}
    }

    Component {
        id: linkPage
        // Linked: the home screen, now the first screen, is the only route.
        LinkDeviceScreen { onLinked: navigator.pop(null) }
    }

    Component {
        id: eulaScreen
        EulaScreen {
            restoreScreen: restorePage
            linkScreen: linkPage
        }
    }

    DuressNavObserver {
        id: routes
        onRouteDepthChanged: shell.app.setRouteDepth(routeDepth)
    }

    // The root navigator: the first screen, and the pages pushed over it.
    StackView {
        id: navigator
        objectName: "navigator"
        anchors.fill: parent
        // While the call screen covers the app, what lies under it takes no
        // input: pointer handlers there would still see taps meant for the call.
        enabled: !shell.app.layerRows.some(row => row.name === "CallHost")
        initialItem: Loader {
            // The terms screen stays while its start is shown busy, though
            // onboarding completed meanwhile.
            readonly property bool held: item !== null && item.holding === true
            readonly property string name: held ? "EulaScreen" : shell.app.firstScreen

            objectName: "screen." + name
            sourceComponent: name === "Splash" ? splash
                : name === "HomeScreen" ? homeScreen
                : name === "EulaScreen" ? eulaScreen
                : name === "RestoreBackupScreen" ? restoreBackupScreen
                : name === "ChooseAccountScreen" ? chooseAccountScreen
                : name === "WelcomeBackScreen" ? welcomeBackScreen
                : firstScreenPlaceholder
        }
        onDepthChanged: routes.setStackDepth(depth)
        onCurrentItemChanged: shell.app.navigated(currentItem, depth)
        Component.onCompleted: shell.app.navigatorMounted = true
        Component.onDestruction: shell.app.navigatorMounted = false
    }

    // One fixed row per layer, so a layer keeps its own state while its
    // condition holds, however often the state changes.
    Repeater {
        model: shell.app.layerRows.length

        delegate: Loader {
            required property int index
            readonly property string modelData: shell.app.layerRows[index].name
            readonly property string placement: shell.app.layerRows[index].placement

            objectName: "layer." + modelData
            active: modelData !== ""
            x: 0
            y: 0
            width: shell.width
            height: placement === "top" ? (item ? item.implicitHeight || 64 : 64) : shell.height
            // A layer that has faded away by itself no longer stands in the
            // stack; the tour waits for the home under it (the terms held
            // while their start shows busy, the restore-backup screen).
            visible: active && !(item && item.gone === true)
                && !(modelData === "TourOverlay" && navigator.get(0) && navigator.get(0).name !== "HomeScreen")
            sourceComponent: modelData === "LaunchOverlay" ? launchOverlay
                : modelData === "LockedPhoneCover" ? lockedPhoneCover
                : modelData === "DuressRecordingPill" ? duressRecordingPill
                : modelData === "TourOverlay" ? tourOverlay
                : modelData === "PinSetupGate" ? pinSetupGate
                : modelData === "LockScreen" ? lockScreen
                : modelData === "CallHost" ? callHost
                : modelData === "CallPill" ? callPill
                : modelData === "SecurityAlertCard" ? securityAlertCard
                : modelData === "HeldCover" ? heldCover
                : modelData === "PinResetWaitCover" ? pinResetWaitCover
                : modelData === "LostCover" ? lostCover
                : modelData === "GroupCallPill" ? groupCallPill
                : modelData === "UpdateScreen" ? updateScreen
                : layerPlaceholder
        }
    }

    // The desktop's keyring keeps a call waiting (it may be asking for a
    // password in a window of its own): say what the app waits for, over
    // every layer.
    Rectangle {
        objectName: "keyring-wait"
        visible: shell.app.keyringWaiting
        anchors { horizontalCenter: parent.horizontalCenter; bottom: parent.bottom; bottomMargin: 32 }
        width: Math.min(shell.width - 48, keyringNote.implicitWidth + 32)
        height: keyringNote.height + 20
        radius: 12
        color: Theme.tokens.surface
        border.width: 1
        border.color: Theme.tokens.divider

        L.Text {
            id: keyringNote
            objectName: "keyring-wait-text"
            anchors.centerIn: parent
            width: parent.width - 32
            english: "Waiting for your desktop\u2019s keyring. If it asks for a password, answer it to go on."
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 14
            color: Theme.tokens.ink
        }
    }

    Component {
        id: launchOverlay
        LaunchOverlay {
            loaded: shell.app.bootReady
            dataReady: shell.app.dataReady
            onboarded: shell.app.onboarded
        }
    }

    Component {
        id: tourOverlay
        TourOverlay {}
    }

    Component {
        id: pinSetupGate
        OverlayHost {
            content: Component { PinSetupGate {} }
        }
    }

    Component {
        id: lockScreen
        LockScreen {}
    }

    Component {
        id: callHost
        CallHost {}
    }

    Component {
        id: callPill
        CallPill {}
    }

    Component {
        id: lockedPhoneCover
        // Nothing on the desktop locks the phone, so unlocking asks nothing.
        LockedPhoneCover {
            incomingCall: shell.app.incomingCall
        }
    }

    Component {
        id: duressRecordingPill
        Item {
            DuressRecordingPill {
                anchors { top: parent.top; horizontalCenter: parent.horizontalCenter; topMargin: 12 }
                recordedTaps: shell.app.duressRecordedTaps
                spots: shell.app.duressRecordedSpots
                onDone: shell.app.duressStopRecording()
            }
        }
    }

    Component {
        id: layerPlaceholder
        ScreenPlaceholder {
            name: parent ? parent.modelData : ""
            placement: parent ? parent.placement : "fill"
        }
    }

    // The group call's pill opens its screen on the root navigator.
    Component {
        id: groupCallPill
        GroupCallPill {
            onTapped: navigator.push(groupCallScreen, { callName: callName })
        }
    }

    Component {
        id: groupCallScreen
        GroupCallScreen {}
    }

    // Covering the window only when the relay demanded the upgrade: a newer
    // build alone is announced along the top here.
    Component {
        id: updateScreen
        UpdateScreen { covering: parent && parent.placement === "fill" }
    }

    Component {
        id: securityAlertCard
        SecurityAlertCard { navigator: shell.rootStack }
    }

    // The covers open their sheets and pages on navigators of their own.
    Component {
        id: heldCover
        OverlayHost {
            content: Component { HeldCover {} }
        }
    }

    Component {
        id: pinResetWaitCover
        OverlayHost {
            content: Component { PinResetWaitCover {} }
        }
    }

    Component {
        id: lostCover
        LostCover {}
    }

    // A PIN prompt: a full-window page on the navigator that answers once,
    // when it leaves the navigator; leaving without an answer cancels.
    Component {
        id: pinPage

        PinAskPage {
            property int promptId
            property string answer: ""
            property string pin: ""

            objectName: "page.PinAskPage"
            onCloseWith: (answer, pin) => {
                this.answer = answer
                this.pin = pin
                navigator.pop()
            }
            StackView.onRemoved: shell.app.pinPageClosed(promptId, answer, pin)
        }
    }

    // An invite sheet: a kit sheet over the whole window whose closing, in
    // any way, reports it once.
    Component {
        id: inviteSheet

        Loader {
            id: invite
            // Named once, when the sheet opens.
            property string name
            width: parent ? parent.width : 0
            sourceComponent: name === "TransferInviteSheet" ? transferInvite : syncInvite
            Component.onCompleted: name = shell.openingSheet
            Connections {
                target: invite.item
                function onCloseRequested() { KitScopes.routeOf(invite).finish(undefined) }
            }
        }
    }

    Component {
        id: transferInvite
        TransferInviteSheet {
            onAccepted: sending => navigator.push(transferPage, { sending: sending })
        }
    }

    Component {
        id: syncInvite
        SyncInviteSheet {
            onAccepted: navigator.push(syncPage)
        }
    }

    Component {
        id: syncPage
        DeviceSyncScreen {}
    }

    Component {
        id: transferPage
        TransferScreen {}
    }

    Connections {
        target: shell.app
        // The one notice, in the window's overlay above every layer and panel.
        function onNoticeShown(text, kind) {
            NoticeSlot.messengerBrandSnack(shell, text, kind)
        }
        function onPinPageRequested(id, ask) {
            navigator.push(pinPage, { promptId: id, ask: ask })
        }
        function onSheetRequested(name) {
            shell.openingSheet = name
            // An invite is answered only by Accept or Reject.
            const route = Sheets.showModal(shell, inviteSheet, false)
            route.objectName = "sheet." + name
            // A window torn down with the sheet open has no shell to tell.
            route.finished.connect(shell, () => {
                if (shell)
                    shell.app.sheetClosed(name)
            })
        }
    }
}
