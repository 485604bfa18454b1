import QtQuick
import Velkani.Kit
import Velkani.Screens

// A message's text with its mentions and links: a person mention gets the
// account's small avatar and a group mention the group chip before it,
// both in bold (the bubble's ink on my own messages, the brand colour on
// others'); links are underlined and open in the browser. The footer sits
// at the end of the text as InlineFooterText places it.
InlineFooterText {
    id: root

    property string contactId
    property bool mine: false

    spans: facts.spans
    markSizes: facts.chipSizes
    mentionColour: mine ? colour : KitTokens.tokens.brand
    onLinkActivated: (link) => ExternalLink.open(root, link)

    MentionTextFacts {
        id: facts
        contactId: root.contactId
        text: root.text
    }

    chip: Component {
        Item {
            readonly property var info: parent ? parent.modelData : null
            width: 15
            height: 15

            HandleAvatar {
                visible: info !== null && info.kind === "person"
                anchors.fill: parent
                size: 15
                accountId: info ? info.account : ""
                label: info ? info.label : ""
            }
            GroupMentionChip {
                visible: info !== null && info.kind === "group"
                anchors.fill: parent
            }
        }
    }
}
