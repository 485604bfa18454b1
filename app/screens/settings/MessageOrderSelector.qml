import QtQuick
import Velkani.Kit
import Velkani.Screens

// Whether chats are ordered by the sender's clock or by arrival here.
SettingsRadioGroup {
    required property ChoiceCardsController cards

    objectName: "message-order-setting"
    icon: "schedule"
    title: "Order messages by"
    note: cards.messageOrderNote
    choices: [
        { value: "sent", label: "Sender's time" },
        { value: "received", label: "When I received it" },
    ]
    value: cards.messageOrder
    onChanged: order => cards.setMessageOrder(order)
}
