import QtQuick
import QtQuick.Controls.Basic
import Velkani.Kit
import Velkani.L10n as L

// The menu button that moves to another remembered account of this
// installation, after proving it, or adds one. The menu is built afresh
// from the remembered accounts every time it opens.
ToolButton {
    id: switcher

    property real logoSize: 0
    property string title
    property real gap: 8
    // The signed-in user's handle, for the add-account question.
    property string handle
    property var others: []
    // The account whose proof is being asked for.
    property string provingSlot
    property string provingLabel

    objectName: "account-switcher"
    implicitHeight: Math.max(40, content.implicitHeight)
    ToolTip.visible: hovered
    ToolTip.text: L.Lang.translate("Switch account", L.Lang.revision)

    contentItem: Row {
        id: content
        spacing: logo.visible && label.visible ? switcher.gap : 0

        VelkaniLogo {
            id: logo
            visible: switcher.logoSize > 0 || switcher.title === ""
            anchors.verticalCenter: parent.verticalCenter
            size: switcher.logoSize > 0 ? switcher.logoSize : 26
        }

        Text {
            id: label
            visible: switcher.title !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: switcher.title
            color: KitTokens.tokens.ink
        }
    }

    // An ink that shows only under the pointer, not the style's grey box.
    background: Rectangle {
        radius: 10
        color: KitTokens.tokens.ink
        opacity: switcher.down ? 0.12 : switcher.hovered ? 0.06 : 0
    }

    onClicked: {
        others = AccountSwitch.others()
        menu.popup(switcher, 0, switcher.height)
    }

    function choose(index) {
        // Recomputed: the list may have changed while the menu was open.
        const chosen = AccountSwitch.others()[index]
        if (!chosen)
            return
        provingSlot = chosen.slot
        provingLabel = chosen.label
        const route = Sheets.showModal(switcher, signIn)
        route.finished.connect(proved => {
            if (proved === true)
                AccountSwitch.switchTo(chosen.slot)
        })
    }

    function askToAdd() {
        const device = L.Lang.translate("device", L.Lang.revision)
        const subject = handle !== "" ? ":" + handle : L.Lang.translate("This account", L.Lang.revision)
        const route = Sheets.confirm(switcher, {
            title: "Add an account?",
            icon: "person",
            confirmLabel: "Add account",
            body: subject + L.Lang.translate(" is signed out first. Its chats and media stay on this ", L.Lang.revision)
                + device + L.Lang.translate(", sealed, until you sign back in; messages that arrive meanwhile wait on the relay for a limited time.", L.Lang.revision)
        })
        route.finished.connect(confirmed => {
            if (confirmed === true)
                AccountSwitch.addAccount()
        })
    }

    Component {
        id: signIn
        AccountSignInSheet { slot: switcher.provingSlot; label: switcher.provingLabel }
    }

    Menu {
        id: menu
        objectName: "account-switcher-menu"

        MenuItem {
            objectName: "account-switcher-header"
            enabled: false
            height: 32
            contentItem: Text {
                leftPadding: 12
                text: L.Lang.translate("Switch account", L.Lang.revision)
                font.pixelSize: 12
                font.weight: Font.Bold
                color: KitTokens.tokens.menuMuted
            }
        }

        MenuItem {
            objectName: "account-switcher-empty"
            visible: switcher.others.length === 0
            height: visible ? implicitHeight : 0
            enabled: false
            text: L.Lang.translate("No other account on this ", L.Lang.revision) + L.Lang.translate("device", L.Lang.revision)
        }

        Instantiator {
            model: switcher.others

            delegate: MenuItem {
                required property var modelData
                required property int index
                objectName: "account-switcher-" + index
                text: modelData.label
                icon.name: "person"
                onTriggered: switcher.choose(index)
            }
            // After the header and the empty entry.
            onObjectAdded: (index, object) => menu.insertItem(index + 2, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }

        MenuSeparator { objectName: "account-switcher-divider" }

        MenuItem {
            objectName: "account-switcher-add"
            text: L.Lang.translate("Add account", L.Lang.revision)
            onTriggered: switcher.askToAdd()
        }
    }
}
