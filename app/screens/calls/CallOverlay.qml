import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The one-to-one call screen over the whole window: who is called or
// calling, the phase and running time, the remote picture or shared
// screen, the self view, the chips, the consent and switch-to-video cards
// and the controls. It holds only view state; the controller reads the
// call and runs every action.
Item {
    id: overlay

    // Where the audio output sheet and the note editor open: the call
    // layer's own stack, above this screen.
    property var openPage: null

    objectName: "call.screen"

    CallOverlayController {
        id: call
        onFocusDropRequested: Qt.callLater(() => overlay.forceActiveFocus())
        onAudioRoutesReady: routes => {
            if (overlay.openPage)
                overlay.openPage(audioSheet, { routes: routes })
        }
        onNoteEditorRequested: note => {
            if (overlay.openPage)
                overlay.openPage(noteEditor, note)
        }
    }

    // The 1.8 s value the pulse rings, the breathing and the dots follow.
    property real t: 0
    NumberAnimation on t {
        from: 0
        to: 1
        duration: 1800
        loops: Animation.Infinite
        running: call.shown && call.animating
    }

    // The stack shows its page whatever the call; the screen itself draws
    // only while there is one.
    Rectangle {
        objectName: "call.overlay"
        anchors.fill: parent
        visible: call.shown
        color: KitTokens.tokens.page
        Behavior on color { ColorAnimation { duration: 200 } }

        // The screen covers the app: every press ends here, none reaches
        // the screens below, and a tap no control takes drops the focus.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onClicked: overlay.forceActiveFocus()
        }

        // Two soft glows of the brand colour.
        Repeater {
            model: KitTokens.tokens.glow > 0 ? [{ d: 320, x: -80, y: -120 }, { d: 360, x: overlay.width + 100 - 360, y: overlay.height + 140 - 360 }] : []
            delegate: Rectangle {
                required property var modelData
                x: modelData.x
                y: modelData.y
                width: modelData.d
                height: modelData.d
                radius: width / 2
                opacity: 0.22
                color: "transparent"
                gradient: Gradient {
                    orientation: Gradient.Vertical
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: 0.5; color: KitTokens.tokens.brand }
                    GradientStop { position: 1; color: "transparent" }
                }
            }
        }

        // The remote picture: the shared screen or the peer's camera.
        Loader {
            objectName: "call.remote"
            anchors.fill: parent
            active: call.showsPicture
            sourceComponent: call.peerSharing ? shareView : remoteVideo
        }
        Component {
            id: shareView
            ScreenShareView {
                zoomable: call.immersive
                turnWide: call.immersive
                badge: false
            }
        }
        Component {
            id: remoteVideo
            CallPicture {
                id: remoteOut
                objectName: "call.remote-picture"
                fillMode: CallPicture.Crop
                CallVideo { remote: true; videoSink: remoteOut.videoSink }
            }
        }
        Rectangle {
            anchors.fill: parent
            visible: call.showsPicture && !call.immersive
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.55) }
                GradientStop { position: 0.24; color: "transparent" }
                GradientStop { position: 0.68; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.6) }
            }
        }

        // Immersive: the controls along the bottom and the way out at the top right.
        Loader {
            active: call.immersive
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom; bottomMargin: 16 }
            sourceComponent: controlsView
        }
        Rectangle {
            objectName: "call.leave-full-screen"
            visible: call.immersive
            anchors { top: parent.top; right: parent.right; margins: 8 }
            width: 36
            height: 36
            radius: 18
            color: Qt.rgba(0, 0, 0, 0.5)
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.35)
            HoverHandler { id: leaveHover }
            ToolTip.visible: leaveHover.hovered
            ToolTip.text: L.Lang.translate("Leave full screen", L.Lang.revision)
            CallIcon { anchors.centerIn: parent; name: "fullscreen_exit"; size: 20 }
            TapHandler { onTapped: call.exitImmersive() }
        }

        // The main column.
        Flickable {
            id: column
            objectName: "call.column"
            visible: !call.immersive
            anchors.fill: parent
            contentWidth: width
            contentHeight: Math.max(height, top.height + middle.height + bottom.height)
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            readonly property real free: Math.max(0, height - top.height - middle.height - bottom.height)

            Column {
                id: top
                width: column.width
                Item { width: 1; height: 18 }
                SecureBadge {
                    objectName: "call-secure-badge"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: call.secureBadge
                }
            }
            Column {
                id: middle
                y: top.height + column.free / 3
                width: column.width

                Item {
                    id: avatarBox
                    objectName: "call.avatar-box"
                    visible: !(call.phase === "active" && call.showsPicture)
                    readonly property real side: CallLayout.avatarBox(column.height)
                    width: side
                    height: visible ? side : 0
                    anchors.horizontalCenter: parent.horizontalCenter

                    Canvas {
                        id: pulse
                        objectName: "call.pulse"
                        visible: call.statusLook === "pending"
                        anchors.centerIn: parent
                        width: 230
                        height: 230
                        property real t: overlay.t
                        onTChanged: requestPaint()
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            ctx.lineWidth = 2.4
                            for (let i = 0; i < 3; ++i) {
                                const f = (i / 3 + t) % 1
                                ctx.strokeStyle = Qt.rgba(KitTokens.tokens.brand.r, KitTokens.tokens.brand.g,
                                    KitTokens.tokens.brand.b, (1 - f) * 0.38)
                                ctx.beginPath()
                                ctx.arc(width / 2, height / 2, 68 + f * (width / 2 - 70), 0, 2 * Math.PI)
                                ctx.stroke()
                            }
                        }
                    }
                    Item {
                        anchors.centerIn: parent
                        width: 128
                        height: 128
                        scale: call.breathing ? 1 + 0.02 * Math.sin(2 * Math.PI * overlay.t) : 1

                        InitialsAvatar {
                            objectName: "call.avatar"
                            visible: call.namedAvatar
                            anchors.fill: parent
                            size: 128
                            name: call.avatarName
                            avatarPath: call.avatarPath
                        }
                        Item {
                            objectName: "call.avatar-hidden"
                            visible: !call.namedAvatar
                            anchors.fill: parent
                            ScallopShape {
                                anchors.fill: parent
                                fillColor: KitTokens.tokens.brand
                            }
                            CallIcon { anchors.centerIn: parent; name: "phone_locked"; size: 52; color: KitTokens.tokens.onBrand }
                        }
                    }
                }
                Item { width: 1; height: 26 }
                L.Text {
                    objectName: "call.title"
                    english: call.title
                    untranslated: true
                    x: 32
                    width: parent.width - 64
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 26
                    font.weight: Font.ExtraBold
                    color: call.showsPicture ? "white" : KitTokens.tokens.ink
                    style: call.video && call.phase === "active" ? Text.Raised : Text.Normal
                    styleColor: Qt.rgba(0, 0, 0, 0.87)
                }
                Item { width: 1; height: 8 }
                Row {
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 0
                    L.Text {
                        objectName: "call.status"
                        english: call.status
                        untranslated: true
                        font.pointSize: 15.5 * 0.75
                        font.weight: call.statusLook === "pending" ? Font.Bold : Font.DemiBold
                        color: call.statusLook === "pending" ? KitTokens.tokens.brand
                            : call.statusLook === "live" ? KitTokens.tokens.green : KitTokens.tokens.muted
                    }
                    Row {
                        objectName: "call.dots"
                        visible: call.statusLook === "pending"
                        spacing: 2
                        Repeater {
                            model: 3
                            delegate: Text {
                                required property int index
                                readonly property real x0: ((1.5 * overlay.t - 0.22 * index) % 1 + 1) % 1
                                readonly property real w: Math.max(0, Math.min(1, x0 < 0.5 ? 2 * x0 : 2 - 2 * x0))
                                text: "."
                                font.pointSize: 15.5 * 0.75
                                font.weight: Font.Black
                                lineHeight: 1
                                color: KitTokens.tokens.brand
                                opacity: call.dotsStill ? 1 : 0.3 + 0.7 * w
                            }
                        }
                    }
                }
                Item { width: 1; height: call.identityHidden ? 6 : 0 }
                L.Text {
                    objectName: "call.identity-hidden"
                    visible: call.identityHidden
                    english: "Identity hidden"
                    anchors.horizontalCenter: parent.horizontalCenter
                    font.pointSize: 12.5 * 0.75
                    color: KitTokens.tokens.muted
                }
                Repeater {
                    model: call.chips
                    delegate: Item {
                        required property var modelData
                        width: parent.width
                        height: chip.height + 8
                        CallChip {
                            id: chip
                            y: 8
                            anchors.horizontalCenter: parent.horizontalCenter
                            kind: parent.modelData.kind
                            text: parent.modelData.text
                            link: parent.modelData.link
                            onLinkTapped: tapped => call.chipLink(tapped)
                        }
                    }
                }
            }
            Column {
                id: bottom
                y: column.contentHeight - height
                width: column.width

                RecordConsentCard {
                    visible: call.consentCard.heading !== undefined
                    card: call.consentCard
                    onAnswered: (accept, noExport) => call.answerRecording(accept, noExport)
                }
                VideoUpgradeCard {
                    visible: call.videoCard
                    onAnswered: accept => call.answerVideoUpgrade(accept)
                }
                GradientText {
                    objectName: "call.video-request-sent"
                    visible: call.videoAskPending
                    english: "Video request sent…"
                    anchors.horizontalCenter: parent.horizontalCenter
                    font.pixelSize: 13
                    font.bold: true
                    color: KitTokens.tokens.brand
                    bottomPadding: 12
                }
                Loader {
                    width: parent.width
                    sourceComponent: controlsView
                }
                Item { width: 1; height: 16 }
            }
        }

        // Controls by phase: the card, the answer row, or an empty area.
        Component {
            id: controlsView
            Item {
                width: parent ? parent.width : 0
                implicitHeight: call.controlsKind === "card" ? cardView.implicitHeight
                    : call.controlsKind === "incoming" ? answerRow.height + hint.height + 22 : 74
                height: implicitHeight

                CallControlsCard {
                    id: cardView
                    visible: call.controlsKind === "card"
                    rows: call.controlsKind === "card" ? call.controlRows : []
                    collapsed: call.collapsed
                    cardWidth: call.immersive ? -1 : column.width
                    onCollapseRequested: value => call.collapsed = value
                    onControlTapped: key => call.tap(key, overlay)
                }
                Row {
                    id: answerRow
                    objectName: "call.answer-row"
                    visible: call.controlsKind === "incoming"
                    y: 22
                    width: parent.width
                    Repeater {
                        model: call.controlsKind === "incoming" ? call.controlRows[0].filter(place => !!place) : []
                        delegate: Item {
                            required property var modelData
                            width: answerRow.width / 2
                            height: button.height
                            CallControlButton {
                                id: button
                                objectName: parent.modelData.key
                                anchors.horizontalCenter: parent.horizontalCenter
                                icon: parent.modelData.icon
                                label: parent.modelData.label
                                tone: parent.modelData.tone
                                big: parent.modelData.big
                                acts: parent.modelData.acts
                                onTapped: call.tap(objectName, overlay)
                            }
                        }
                    }
                }
                L.Text {
                    id: hint
                    objectName: "call-answer-hint"
                    visible: call.controlsKind === "incoming" && call.answerHint !== ""
                    height: visible ? implicitHeight : 0
                    anchors { top: answerRow.bottom; horizontalCenter: parent.horizontalCenter }
                    english: call.answerHint
                    untranslated: true
                    font.pixelSize: 12
                    color: KitTokens.tokens.ink2
                }
            }
        }

        // The way back to the app while the call goes on.
        Rectangle {
            objectName: "call.minimise"
            visible: call.showsMinimise && !call.immersive
            x: 8
            y: 8
            width: 40
            height: 40
            radius: 20
            color: Qt.rgba(KitTokens.tokens.surface.r, KitTokens.tokens.surface.g, KitTokens.tokens.surface.b, 0.7)
            CallIcon { anchors.centerIn: parent; name: "chevron_down"; size: 22; color: KitTokens.tokens.ink }
            HoverHandler { id: minimiseHover }
            ToolTip.visible: minimiseHover.hovered
            ToolTip.text: L.Lang.translate("Back to the app — call continues", L.Lang.revision)
            TapHandler { onTapped: call.minimise() }
        }

        // The own camera, mirrored while the front camera is in use.
        Rectangle {
            objectName: "call.self-view"
            visible: call.showsSelfView && !call.immersive
            anchors { top: parent.top; topMargin: 54; right: parent.right; rightMargin: 16 }
            width: 104
            height: 148
            radius: 14
            clip: true
            color: "black"
            border.width: 1
            border.color: Qt.rgba(1, 1, 1, 0.4)

            CallPicture {
                id: selfVideo
                objectName: "call.self-picture"
                anchors.fill: parent
                fillMode: CallPicture.Crop
                transform: Scale { origin.x: selfVideo.width / 2; xScale: call.mirrorSelfView ? -1 : 1 }
                CallVideo { remote: false; videoSink: selfVideo.videoSink }
            }
            CallIcon {
                anchors { right: parent.right; bottom: parent.bottom; margins: 6 }
                name: "camera_switch"
                size: 16
            }
            TapHandler { onTapped: call.switchCamera() }
        }
    }

    Component {
        id: audioSheet
        CallAudioRouteSheet {
            onChosen: index => call.chooseAudioRoute(index)
        }
    }
    Component {
        id: noteEditor
        CallNoteEditor {}
    }
}
