import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// The bands between the header and the message list: the partner's status,
// the encryption and connection banners, the slot of the group call bar and
// the two pin strips.
Column {
    id: banners

    property ConversationController controller

    objectName: "chat-banners"
    width: parent ? parent.width : 360

    BannerFacts {
        id: facts
        controller: banners.controller
    }

    component Band: Rectangle {
        id: band
        property color tone
        property real alpha: 0.10
        width: banners.width
        implicitHeight: content.implicitHeight + 16
        color: Qt.rgba(tone.r, tone.g, tone.b, alpha)
        default property alias data: content.data
        Row {
            id: content
            anchors.centerIn: parent
            width: Math.min(implicitWidth, band.width - 24)
            spacing: 8
        }
    }

    component PinStrip: Rectangle {
        id: strip
        property string text
        property string more
        property bool chevron: false
        signal tapped()
        width: banners.width
        implicitHeight: 40
        color: KitTokens.tokens.page
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: KitTokens.tokens.border
        }
        ChatIcon {
            id: pinGlyph
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            name: "pin"
            size: 16
            color: KitTokens.tokens.brand
        }
        L.Text {
            anchors { left: pinGlyph.right; leftMargin: 8; right: moreText.left; rightMargin: 8
                verticalCenter: parent.verticalCenter }
            english: strip.text
            untranslated: true
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            color: KitTokens.tokens.ink
        }
        L.Text {
            id: moreText
            objectName: strip.objectName + "-more"
            anchors { right: chevronGlyph.visible ? chevronGlyph.left : parent.right; rightMargin: 8
                verticalCenter: parent.verticalCenter }
            english: strip.more
            untranslated: true
            font.pixelSize: 12
            font.weight: Font.Bold
            color: KitTokens.tokens.muted
        }
        ChatIcon {
            id: chevronGlyph
            visible: strip.chevron
            anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
            name: "chevron_right"
            size: 16
            color: KitTokens.tokens.muted
        }
        TapHandler { onTapped: strip.tapped() }
    }

    AhamPill {
        visible: facts.aham.length > 0
        contactId: banners.controller ? banners.controller.contactId : ""
        status: facts.aham
    }

    Band {
        objectName: "e2e-banner"
        visible: facts.e2eShown
        tone: KitTokens.tokens.green
        ChatIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "lock"
            size: 14
            color: KitTokens.tokens.green
        }
        L.Text {
            objectName: "e2e-banner-text"
            width: Math.min(implicitWidth, banners.width - 24 - 22)
            english: facts.e2eText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: KitTokens.tokens.green
        }
    }

    Loader {
        // A banner made anew each time the channel goes down asks for one diagnosis.
        active: facts.connectionShown
        width: banners.width
        sourceComponent: Band {
            objectName: "connection-banner"
            tone: "#F5A623"
            alpha: 0.12
            KitSpinner {
                anchors.verticalCenter: parent.verticalCenter
                color: "#F5A623"
                size: 14
                stroke: 2
            }
            L.Text {
                objectName: "connection-banner-text"
                width: Math.min(implicitWidth, banners.width - 24 - 22)
                english: facts.connectionText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: "#F5A623"
            }
            Component.onCompleted: Qt.callLater(facts.diagnose)
        }
    }

    // The group call bar's slot.
    Item {
        objectName: "group-call-slot"
        width: banners.width
        height: 0
    }

    PinStrip {
        objectName: "group-pins"
        visible: facts.groupPinText.length > 0
        text: facts.groupPinText
        more: facts.groupPinMore
    }

    PinStrip {
        objectName: "personal-pins"
        visible: facts.personalPinText.length > 0
        text: facts.personalPinText
        more: facts.personalPinMore
        chevron: true
        onTapped: facts.openPinned(this)
    }
}
