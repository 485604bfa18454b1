/*
 * Tries the possible names in a fixed order and returns the first that fits; an empty handle or
 * nickname counts as none and falls through to the next.
 */
#include "app/state/groups/group_sender_label.h"

using namespace Qt::StringLiterals;

namespace velkani {

QString groupSenderLabel(const QString& account, const std::optional<QString>& me,
    const std::map<QString, QString>& handles, const QList<Conversation>& conversations)
{
    if (account.isEmpty())
        return QString();
    // An unset own id equals no account, so nobody becomes "You" then.
    if (account == me)
        return u"You"_s;
    if (const auto it = handles.find(account); it != handles.end() && !it->second.isEmpty())
        return u':' + it->second;
    for (const Conversation& conversation : conversations) {
        const Contact& contact = conversation.contact();
        if (!contact.isGroup() && contact.accountId() == account && !contact.nickname().isEmpty())
            return u':' + contact.nickname();
    }
    return account.left(6);
}

} // namespace velkani
