import QtQuick
import Velkani.Kit

// Shown while the message database was written by a newer version: the
// chats are safe and left untouched. No controls.
ChatNoticeCard {
    objectName: "newer-history-card"
    icon: "warning"
    iconColour: KitTokens.tokens.danger
    title: "Your messages are safe, but hidden"
    sentences: ["This device has chat history written by a NEWER version of Velkani, so this older version has not touched it — opening it could damage it. Install the latest version and everything comes straight back. Nothing has been deleted."]
}
