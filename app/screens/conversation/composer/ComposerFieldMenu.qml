import QtQuick
import QtQuick.Controls.Basic
import Velkani.L10n
import Velkani.Screens

// The field's context menu: the usual selection actions and, where media
// may be pasted, "Paste photo or file".
Menu {
    id: menu

    property TextArea field
    property ComposerController composer

    component Entry: MenuItem {
        property string english
        text: Lang.translate(english, Lang.revision)
    }

    Entry {
        english: "Cut"
        enabled: menu.field && menu.field.selectedText !== ""
        onTriggered: menu.field.cut()
    }
    Entry {
        english: "Copy"
        enabled: menu.field && menu.field.selectedText !== ""
        onTriggered: menu.field.copy()
    }
    Entry {
        english: "Paste"
        enabled: menu.field && menu.field.canPaste
        onTriggered: menu.field.paste()
    }
    Entry {
        english: "Select all"
        onTriggered: menu.field.selectAll()
    }
    Entry {
        objectName: "composer-paste-media"
        english: "Paste photo or file"
        visible: menu.composer && menu.composer.canPasteMedia
        height: visible ? implicitHeight : 0
        onTriggered: menu.composer.pasteMediaRequested()
    }
}
