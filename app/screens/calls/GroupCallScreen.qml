import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// The page of a running group call: the group's name, who is in the call
// and how it is sealed, the recording and sharing chips, the stage of tiles
// (a grid as large as the window allows, or one pinned member large over a
// strip, or the full stage), the controls card and the consent card. Back
// (Esc or Alt+Left) only leaves the full stage; the page goes by End, by
// minimising, or when the call ends.
Rectangle {
    id: page

    property string callName

    // The navigator's Escape asks the top page to close: here that is back.
    function close() {
        call.back()
    }

    function leave() {
        const view = page.StackView.view
        const index = page.StackView.index
        if (view && index > 0)
            view.pop(view.get(index - 1))
    }

    function openOver(component, properties) {
        if (page.StackView.view)
            page.StackView.view.push(component, properties)
    }

    objectName: "gcall.screen"
    color: KitTokens.tokens.page

    GroupCallController {
        id: call
        objectName: "gcall.controller"
        callName: page.callName
        screen: page
        stage: stageBox
        onCloseRequested: page.leave()
        onAudioRoutesReady: routes => page.openOver(audioSheet, { routes: routes })
        onNoteEditorRequested: note => page.openOver(noteEditor, note)
    }

    Shortcut {
        sequence: "Alt+Left"
        enabled: page.StackView.status === StackView.Active
        onActivated: call.back()
    }

    readonly property int controlRowsUsed: call.controlRows.filter(row => row.some(place => !!place)).length
    // The room the expanded controls card keeps free under the tiles.
    readonly property real reserve: !call.controlsShown || call.collapsed ? 0
        : CallLayout.reserve(page.width, page.height, controlRowsUsed, CallLayout.itemsIn(call.controlRows)) + 12

    Column {
        id: header
        objectName: "gcall.header"
        visible: !call.fullStage
        y: 12
        x: 56
        width: page.width - 112
        spacing: 6

        L.Text {
            objectName: "gcall.title"
            width: parent.width
            english: call.title
            untranslated: true
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 20
            font.bold: true
            color: KitTokens.tokens.ink
        }
        Item {
            objectName: "gcall_people"
            Accessible.role: Accessible.Button
            Accessible.name: L.Lang.translate("People on this call", L.Lang.revision)
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, peopleText.implicitWidth + 22)
            height: peopleText.implicitHeight + 6

            GradientText {
                id: peopleText
                objectName: "gcall.people-line"
                width: Math.min(implicitWidth, parent.width - 22)
                anchors.verticalCenter: parent.verticalCenter
                english: call.peopleLine
                untranslated: true
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            CallIcon {
                anchors { left: peopleText.right; leftMargin: 4; verticalCenter: parent.verticalCenter }
                name: "chevron_down"
                size: 16
                color: KitTokens.tokens.green
            }
            TapHandler { onTapped: page.openOver(peopleSheet, { controller: call }) }
        }
        Column {
            objectName: "gcall.chips"
            width: parent.width
            spacing: 6
            Repeater {
                model: call.chips
                delegate: GroupStatusChip {
                    required property var modelData
                    anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
                    kind: modelData.kind
                    text: modelData.text
                    link: modelData.link
                    muted: modelData.muted
                    onLinkTapped: link => call.chipLink(link)
                }
            }
        }
        Item { width: 1; height: 4 }
    }

    // The stage: everything between the header and the consent card, or the
    // whole page in full stage.
    Item {
        id: stageArea
        objectName: "gcall.stage"
        anchors {
            left: parent.left
            right: parent.right
            top: call.fullStage ? parent.top : header.bottom
            bottom: consent.visible ? consent.top : parent.bottom
            bottomMargin: consent.visible ? 8 : 0
        }

        Item {
            id: stageBox
            objectName: "gcall.stage-box"
            anchors.fill: parent
            anchors.leftMargin: call.fullStage ? 0 : 14
            anchors.rightMargin: call.fullStage ? 0 : 14

            // In full stage a tap brings the chrome back for a while.
            TapHandler {
                enabled: call.fullStage
                onTapped: call.toggleChrome()
            }

            Loader {
                anchors.fill: parent
                sourceComponent: call.pinned !== "" ? pinnedLayout : gridLayout
            }
        }

        CallControlsCard {
            objectName: "gcall.controls"
            visible: call.controlsShown
            anchors { bottom: parent.bottom; bottomMargin: 12 }
            rows: call.controlRows
            collapsed: call.collapsed
            onCollapseRequested: collapsed => call.collapsed = collapsed
            onControlTapped: key => call.tap(key)
        }

        // The full stage's title strip, while the chrome shows.
        Rectangle {
            visible: call.fullStage && call.chromeShown
            anchors { left: parent.left; right: parent.right; top: parent.top }
            height: 76
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.6) }
                GradientStop { position: 1; color: "transparent" }
            }
            Column {
                x: 16
                y: 12
                width: parent.width - 80
                L.Text {
                    objectName: "gcall.stage-title"
                    width: parent.width
                    english: call.title
                    untranslated: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 16
                    font.bold: true
                    color: "white"
                }
                L.Text {
                    objectName: "gcall.stage-line"
                    width: parent.width
                    english: call.stageLine
                    untranslated: true
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pointSize: 12.5 * 0.75
                    color: "white"
                }
            }
        }
        GroupStageButton {
            objectName: "gcall.leave-full-screen"
            visible: call.fullStage
            anchors { top: parent.top; right: parent.right; margins: 12 }
            icon: "fullscreen_exit"
            tooltip: "Leave full screen"
            onTapped: call.exitFullStage()
        }
        RecordConsentCard {
            visible: call.fullStage && call.consentCard.heading !== undefined
            keyPrefix: "gc-rec"
            anchors { bottom: parent.bottom; bottomMargin: 12 }
            card: call.consentCard
            onAnswered: (accept, noExport) => call.answerRecording(accept, noExport)
        }
    }

    RecordConsentCard {
        id: consent
        visible: !call.fullStage && call.consentCard.heading !== undefined
        keyPrefix: "gc-rec"
        anchors { bottom: parent.bottom; bottomMargin: 12 }
        card: call.consentCard
        onAnswered: (accept, noExport) => call.answerRecording(accept, noExport)
    }

    Rectangle {
        objectName: "gcall-minimize"
        visible: call.showsMinimise
        x: 8
        y: 8
        width: 40
        height: 40
        radius: 20
        color: Qt.rgba(KitTokens.tokens.surface.r, KitTokens.tokens.surface.g, KitTokens.tokens.surface.b, 0.7)
        CallIcon { anchors.centerIn: parent; name: "fullscreen_exit"; size: 22; color: KitTokens.tokens.ink }
        HoverHandler { id: minimiseHover }
        ToolTip.visible: minimiseHover.hovered
        ToolTip.text: L.Lang.translate("Back to the app — call continues", L.Lang.revision)
        TapHandler { onTapped: call.minimise() }
    }

    Component {
        id: gridLayout
        Item {
            id: grid
            readonly property var fit: call.gridFor(call.tiles.length, width, height - page.reserve - 6)

            Column {
                visible: call.waiting
                anchors.centerIn: parent
                anchors.verticalCenterOffset: -page.reserve / 2
                spacing: 10
                KitSpinner { anchors.horizontalCenter: parent.horizontalCenter; size: 26; stroke: 2 }
                L.Text {
                    objectName: "gcall.stage-waiting"
                    english: "Waiting for members to join…"
                    color: KitTokens.tokens.muted
                    font.pixelSize: 14
                }
            }
            Item {
                objectName: "gcall-tiles"
                visible: !call.waiting && !grid.fit.scrolling
                anchors.horizontalCenter: parent.horizontalCenter
                width: grid.fit.columns * grid.fit.size + (grid.fit.columns - 1) * 10
                height: parent.height
                Flow {
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: grid.fit.scrolling ? [] : call.tiles
                        delegate: GroupPeerTile {
                            required property var modelData
                            width: grid.fit.size
                            height: grid.fit.size
                            model: modelData
                            nameRow: true
                            onDoubleTapped: key => call.togglePin(key)
                            onFullScreenTapped: (key, action) => action === "exit" ? call.exitFullStage() : call.enterFullStage(key)
                        }
                    }
                }
            }
            GridView {
                objectName: "gcall.tiles-scrolling"
                visible: !call.waiting && grid.fit.scrolling
                anchors.fill: parent
                clip: true
                cellWidth: width / grid.fit.columns
                cellHeight: cellWidth
                bottomMargin: page.reserve
                model: grid.fit.scrolling ? call.tiles : []
                delegate: Item {
                    required property var modelData
                    width: GridView.view.cellWidth
                    height: GridView.view.cellHeight
                    GroupPeerTile {
                        x: 5
                        y: 5
                        width: parent.width - 10
                        height: parent.height - 10
                        model: parent.modelData
                        onDoubleTapped: key => call.togglePin(key)
                        onFullScreenTapped: (key, action) => action === "exit" ? call.exitFullStage() : call.enterFullStage(key)
                    }
                }
            }
        }
    }

    Component {
        id: pinnedLayout
        Item {
            GroupPeerTile {
                objectName: "gcall.pinned-tile"
                width: parent.width
                height: call.fullStage ? parent.height : Math.max(0, parent.height - 8 - 96 - page.reserve)
                model: call.pinnedTile
                nameRow: !call.fullStage || call.chromeShown
                onDoubleTapped: key => call.togglePin(key)
                onFullScreenTapped: (key, action) => action === "exit" ? call.exitFullStage() : call.enterFullStage(key)
            }
            ListView {
                objectName: "gcall.strip"
                visible: !call.fullStage
                orientation: ListView.Horizontal
                y: parent.height - page.reserve - 96
                width: parent.width
                height: 96
                spacing: 8
                clip: true
                model: call.fullStage ? [] : call.stripTiles
                delegate: GroupPeerTile {
                    required property var modelData
                    width: 78
                    height: 96
                    model: modelData
                    onDoubleTapped: key => call.togglePin(key)
                }
            }
        }
    }

    Component {
        id: peopleSheet
        GroupPeopleSheet {}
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
