import QtQuick
import QtQuick.Controls.Basic
import Velkani.Theme
import Velkani.L10n as L
import Velkani.Kit
import Velkani.Screens

// About this Echo: its picture, handle, name and blurb, topics, five
// counts, facts, the user's own wave-mark and role, the standing line of a
// public Echo and the actions of the user's role.
DesktopRoute {
    id: route

    property string convoId
    property string echoId

    EchoProfileController {
        id: profile
        convoId: route.convoId
        echoId: route.echoId
        page: panel
    }

    ChromeSurface {
        id: panel
        objectName: "echo-profile"
        readonly property bool velkaniPopupTokens: true
        anchors.centerIn: parent
        width: Math.min(520, parent.width - 24)
        height: profile.found ? parent.height * 0.78 : 160

        SheetCloseButton { anchors { right: parent.right; rightMargin: 8; top: parent.top; topMargin: 6 } }

        L.Text {
            objectName: "profile-faded"
            visible: !profile.found
            anchors.centerIn: parent
            english: "This Echo has faded from this device."
            color: Theme.tokens.muted
        }

        Flickable {
            visible: profile.found
            anchors { fill: parent; topMargin: 48; leftMargin: 18; rightMargin: 18; bottomMargin: 16 }
            contentHeight: column.implicitHeight
            clip: true
            ScrollBar.vertical: ScrollBar { }

            Column {
                id: column
                width: parent.width
                spacing: 10

                EchoAvatar {
                    objectName: "profile-picture"
                    anchors.horizontalCenter: parent.horizontalCenter
                    conversationId: profile.convoId
                    echoId: profile.echoId
                    size: 96

                    RoundButton {
                        objectName: "profile-set-picture"
                        visible: profile.canSetPicture
                        anchors { right: parent.right; bottom: parent.bottom }
                        width: 32
                        height: 32
                        contentItem: EchoMaterialIcon { name: "photo_camera"; size: 18; color: Theme.tokens.ink }
                        background: Rectangle { radius: 16; color: Theme.tokens.surface2; border.color: Theme.tokens.border }
                        onClicked: profile.pickPicture()
                    }
                }
                L.Text {
                    objectName: "profile-handle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    english: profile.handle + (profile.isPublic ? " 🌐" : " 🔒")
                    untranslated: true
                    color: Theme.tokens.ink
                    font.pixelSize: 19
                    font.bold: true
                }
                L.Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    english: profile.name
                    untranslated: true
                    color: Theme.tokens.ink
                    font.pixelSize: 14
                }
                L.Text {
                    visible: profile.blurb !== ""
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    english: profile.blurb
                    untranslated: true
                    color: Theme.tokens.muted
                    font.pixelSize: 13
                }
                TopicChips {
                    objectName: "profile-topics"
                    width: parent.width
                    codes: profile.topics
                    TapHandler { enabled: profile.canSetTopics; onTapped: profile.pickTopics() }
                }
                KitTextButton {
                    objectName: "profile-set-topics"
                    visible: profile.topics.length === 0 && profile.canSetTopics
                    anchors.horizontalCenter: parent.horizontalCenter
                    label: "Set topics"
                    ink: Theme.tokens.brand
                    onClicked: profile.pickTopics()
                }
                L.Text {
                    objectName: "profile-no-topics"
                    visible: profile.topics.length === 0 && !profile.canSetTopics
                    anchors.horizontalCenter: parent.horizontalCenter
                    english: "No topics set"
                    color: Theme.tokens.muted
                    font.pixelSize: 13
                }
                Rectangle {
                    width: parent.width
                    height: 64
                    radius: 14
                    color: Theme.tokens.surface2
                    Row {
                        anchors.fill: parent
                        Repeater {
                            model: profile.counts
                            Column {
                                required property var modelData
                                // A delegate has no parent for a moment while the Repeater makes it.
                                width: parent ? parent.width / 5 : 0
                                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                                L.Text {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    english: parent.modelData.value
                                    untranslated: true
                                    color: Theme.tokens.ink
                                    font.pixelSize: 17
                                    font.bold: true
                                }
                                L.Text {
                                    anchors.horizontalCenter: parent.horizontalCenter
                                    english: parent.modelData.label
                                    untranslated: true
                                    color: Theme.tokens.muted
                                    font.pixelSize: 11
                                }
                            }
                        }
                    }
                }
                Repeater {
                    model: profile.facts
                    Item {
                        required property var modelData
                        objectName: "profile-fact-" + modelData.key
                        width: column.width
                        height: 30
                        EchoMaterialIcon { anchors.verticalCenter: parent.verticalCenter; name: parent.modelData.icon; size: 18; color: Theme.tokens.muted }
                        L.Text {
                            x: 28
                            anchors.verticalCenter: parent.verticalCenter
                            english: parent.modelData.label
                            untranslated: true
                            color: Theme.tokens.muted
                            font.pixelSize: 13
                        }
                        L.Text {
                            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                            width: parent.width * 0.6
                            horizontalAlignment: Text.AlignRight
                            elide: Text.ElideRight
                            english: parent.modelData.value
                            untranslated: true
                            color: Theme.tokens.ink
                            font.pixelSize: 13
                        }
                    }
                }
                Row {
                    spacing: 8
                    EchoMaterialIcon { name: "fingerprint"; size: 18; color: Theme.tokens.muted; anchors.verticalCenter: parent.verticalCenter }
                    L.Text { english: "Your wave-mark here"; color: Theme.tokens.muted; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
                    WaveMark {
                        objectName: "profile-wave-mark"
                        visible: profile.ownTag !== ""
                        tag: profile.ownTag
                        avatar: profile.ownAvatar
                        badge: profile.standingBadge
                        size: 22
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    L.Text {
                        visible: profile.role !== ""
                        english: profile.role
                        color: Theme.tokens.brand
                        font.pixelSize: 11
                        font.bold: true
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                Item {
                    visible: profile.standingLine !== ""
                    width: parent.width
                    height: Math.max(standing.implicitHeight, markButton.implicitHeight)
                    EchoBadge {
                        id: standingBadge
                        objectName: "profile-standing-badge"
                        anchors.verticalCenter: parent.verticalCenter
                        badge: profile.standingBadge
                        labelled: true
                        size: 14
                    }
                    L.Text {
                        id: standing
                        objectName: "profile-standing"
                        anchors { left: standingBadge.right; leftMargin: standingBadge.visible ? 6 : 0; right: markButton.left; verticalCenter: parent.verticalCenter }
                        wrapMode: Text.Wrap
                        english: profile.standingLine
                        untranslated: true
                        color: Theme.tokens.muted
                        font.pixelSize: 12
                    }
                    KitTextButton {
                        id: markButton
                        objectName: "profile-mark"
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        label: "Mark"
                        ink: Theme.tokens.brand
                        onClicked: profile.pickMark()
                    }
                }
                Flow {
                    width: parent.width
                    spacing: 8
                    KitTextButton {
                        objectName: "profile-key"
                        visible: profile.canShareKey
                        label: "Acoustic Key"
                        ink: Theme.tokens.brand
                        onClicked: profile.shareKey()
                    }
                    KitTextButton {
                        objectName: "profile-share"
                        visible: profile.isPublic && profile.found
                        label: "Share"
                        ink: Theme.tokens.brand
                        onClicked: profile.share()
                    }
                    GradientMiniButton {
                        objectName: "profile-attune"
                        visible: profile.canAttune
                        label: "Attune"
                        icon: "arrow_forward"
                        onClicked: profile.attune()
                    }
                }
            }
        }
    }
}
