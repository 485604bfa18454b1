#pragma once

// PollCreationFlow: the attach row's poll, offered in group chats. Only a
// member of a group that has not ended may start one, and only an admin
// where the group keeps polls to admins; anyone else is told so. The form
// sheet collects the poll; confirmed, the state builds and sends it.

#include "app/screens/conversation/composer/composer_flow.h"

#include <functional>
#include <qcoro/qcorotask.h>

namespace velkani {

class PollForm;

class PollCreationFlow : public ComposerFlow {
    Q_OBJECT
    QML_ELEMENT
public:
    static inline const QString kNotAllowed = QStringLiteral("Only admins can create polls in this group.");

    using ComposerFlow::ComposerFlow;

    Q_INVOKABLE void start() { attachPoll(); }
    QCoro::Task<> attachPoll();
    // The user may start a poll in the chat.
    bool allowed() const;

    // The form sheet over `form`: true when confirmed (its check passed).
    std::function<QCoro::Task<bool>(PollForm* form)> fillForm;
};

} // namespace velkani
