import QtQuick
import QtQuick.Shapes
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
            Rectangle {
                visible: info !== null && info.kind === "group"
                anchors.fill: parent
                radius: width / 2
                gradient: LivingGradient {}
                // Two people.
                Shape {
                    anchors.centerIn: parent
                    width: 10
                    height: 10
                    ShapePath {
                        fillColor: KitTokens.tokens.onBrand
                        strokeColor: "transparent"
                        scale: Qt.size(10 / 24, 10 / 24)
                        PathSvg { path: "M9 4 A3.5 3.5 0 1 1 8.99 4 Z M2 20 C2 14 16 14 16 20 Z M16 5 A3 3 0 1 1 15.99 5 Z M17 14 C20 14 22 16 22 20 L18 20 C18 17 17.5 15.5 17 14 Z" }
                    }
                }
            }
        }
    }
}
