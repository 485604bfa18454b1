import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// One chat under "MATCHES IN MESSAGES": its avatar and label over the
// matched message's text, and how many of its messages matched. A tap
// opens the chat at its usual place, marking nothing read.
Item {
    id: hit

    property string contactId
    property string hitText
    property int hitCount: 1

    objectName: "hit-" + contactId
    width: parent ? parent.width : implicitWidth
    implicitHeight: 44 + 2 * 9

    ChatRowFacts {
        id: facts
        contactId: hit.contactId
    }

    InitialsAvatar {
        id: avatar
        anchors.verticalCenter: parent.verticalCenter
        size: 44
        name: facts.initials
        avatarPath: facts.avatarPath
        focusCollection: facts.focus
        group: facts.group
        accountId: facts.accountId
    }

    Column {
        anchors { left: avatar.right; leftMargin: 12; right: pill.visible ? pill.left : parent.right
            rightMargin: pill.visible ? 8 : 0; verticalCenter: parent.verticalCenter }
        spacing: 2

        L.Text {
            objectName: hit.objectName + "-name"
            width: parent.width
            english: facts.name
            untranslated: true
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: Math.round(15.5)
            font.weight: Font.Bold
            color: KitTokens.tokens.ink
        }
        L.Text {
            objectName: hit.objectName + "-text"
            width: parent.width
            english: hit.hitText
            untranslated: true
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            color: KitTokens.tokens.muted
        }
    }

    Rectangle {
        id: pill
        objectName: hit.objectName + "-count"
        visible: hit.hitCount >= 2
        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
        width: Math.max(22, count.implicitWidth + 12)
        height: 20
        radius: 10
        gradient: LivingGradient {}

        Text {
            id: count
            anchors.centerIn: parent
            text: String(hit.hitCount)
            font.pixelSize: 11
            font.weight: Font.ExtraBold
            color: KitTokens.tokens.onBrand
        }
    }

    TapHandler { onTapped: HomeRoutes.openConversation(hit, hit.contactId) }
}
