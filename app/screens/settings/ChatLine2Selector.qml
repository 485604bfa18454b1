import QtQuick
import Velkani.Kit
import Velkani.Screens

// What the chat list shows under each name.
SettingsRadioGroup {
    required property ChoiceCardsController cards

    objectName: "chat-line2-setting"
    icon: "mark_chat_unread"
    title: "Under each name in Chats"
    note: "What the second line of every chat shows"
    choices: [
        { value: "message", label: "Last message" },
        { value: "lastSeen", label: "Last seen" },
    ]
    value: cards.chatLine2
    onChanged: line => cards.setChatLine2(line)
}
