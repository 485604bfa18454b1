import QtQuick
import Velkani.Kit
import Velkani.L10n as L
import Velkani.Screens

// "Create poll": the optional name, the question (focused at once), the
// option fields with "Add option" while there are fewer than ten, and the
// anonymity switch. "Create" runs the form's check, whose sentence keeps
// the sheet open.
FormRoute {
    id: route

    property PollForm poll

    title: "Create poll"
    icon: "poll"
    confirmLabel: "Create"
    fields: Component {
        Column {
            spacing: 8

            PromptField {
                objectName: "poll-name"
                width: parent.width
                englishHint: "Poll name (optional)"
                onTextChanged: route.poll.name = text
            }
            PromptField {
                id: question
                objectName: "poll-question"
                width: parent.width
                englishHint: "Question"
                onTextChanged: route.poll.question = text
                Component.onCompleted: Qt.callLater(() => {
                    for (let i = 0; i < question.children.length; ++i)
                        if (question.children[i].objectName === "prompt-field")
                            question.children[i].forceActiveFocus()
                })
            }
            Repeater {
                model: route.poll ? route.poll.optionCount : 0
                PromptField {
                    required property int index
                    objectName: "poll-option-" + index
                    width: parent.width
                    englishHint: "Option " + (index + 1)
                    initial: route.poll.options[index]
                    onTextChanged: route.poll.setOption(index, text)
                }
            }
            KitTextButton {
                objectName: "poll-add-option"
                visible: route.poll && route.poll.canAddOption
                label: "Add option"
                onClicked: route.poll.addOption()
            }
            VelkaniSwitchTile {
                objectName: "poll-anonymous"
                width: parent.width
                sidePadding: 0
                title: "Anonymous votes"
                subtitle: route.poll ? route.poll.anonymityNote : ""
                value: route.poll && route.poll.anonymous
                onChanged: on => route.poll.anonymous = on
            }
        }
    }
}
