/*
 * Holds shared items between the host's pending list and the user's decision. A poll copies the
 * source's list into the queue, and the queue then feeds the offer checks and the sender. Closed
 * ids only silence the offer, so their items can still be sent, while handled ids are filtered out
 * of later polls even if the source goes on listing them.
 */
#include "app/state/share_in/share_in_inbox.h"
#include "app/state/chats/chats_family.h"

#include "app/data/account_slots.h"
#include "app/data/official_account.h"
#include "app/state/app_state.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

QStringList idsOf(const QList<SharedItem>& items)
{
    QStringList ids;
    for (const SharedItem& item : items)
        ids.append(item.id);
    return ids;
}

} // namespace

ShareInInbox::ShareInInbox(AppState& state, std::function<void()> notify)
    : m_state(state), m_notify(std::move(notify)), m_source(std::make_shared<HostShareIn>())
{
}

void ShareInInbox::setSource(std::shared_ptr<ShareInSource> source)
{
    m_source = std::move(source);
}

void ShareInInbox::poll()
{
    // The error is asked for after the read and only logged; whatever list came back still goes on
    // to the queue.
    QList<SharedItem> items = m_source->pending();
    if (const std::optional<QString> error = m_source->readError())
        m_state._log(u"share_in"_s, u"read_fail"_s, Json { { "err", *error } });
    items.removeIf([this](const SharedItem& item) { return m_handled.contains(item.id); });
    if (!m_queue.absorb(items))
        return;
    m_state._log(u"share_in"_s, u"pending"_s, Json { { "n", items.size() } });
    m_notify();
}

bool ShareInInbox::offered() const
{
    // One item that is not closed is enough: with a closed and b newly arrived this is true, and
    // the queue holds both.
    const QList<SharedItem> items = m_queue.items();
    return std::any_of(
        items.begin(), items.end(), [this](const SharedItem& item) { return !m_closed.contains(item.id); });
}

std::optional<QString> ShareInInbox::blockedBy() const
{
    // The first hit wins, so a closed queue reports closed even before boot is ready.
    if (!m_queue.isNotEmpty())
        return std::nullopt;
    const AppStateValues& v = m_state.values();
    if (!offered())
        return u"closed"_s;
    if (!v.bootReady)
        return u"loading"_s;
    if (!v.onboarded)
        return u"not_signed_in"_s;
    if (!v.tourSeen)
        return u"tour"_s;
    if (v.upgradeRequired)
        return u"upgrade_required"_s;
    if (AccountSlots::showChooser())
        return u"account_chooser"_s;
    if (v.appLock && v.locked)
        return u"app_locked"_s;
    return std::nullopt;
}

void ShareInInbox::close(const QStringList& ids)
{
    int added = 0;
    for (const QString& id : ids) {
        // Counts only new ids: closing a and b when a is already closed logs 1, and closing them
        // again logs nothing.
        if (!m_closed.contains(id)) {
            m_closed.insert(id);
            ++added;
        }
    }
    if (added > 0)
        m_state._log(u"share_in"_s, u"closed"_s, Json { { "n", added } });
}

void ShareInInbox::discardAll()
{
    // Copied out first, because the ids are still needed for the source and the log after the
    // queue has let go of them.
    const QStringList ids = idsOf(m_queue.items());
    if (ids.isEmpty())
        return;
    m_handled.unite(QSet<QString>(ids.begin(), ids.end()));
    m_queue.remove(ids);
    m_source->discard(ids);
    m_state._log(u"share_in"_s, u"discarded"_s, Json { { "n", ids.size() } });
    m_notify();
}

void ShareInInbox::finish(const QStringList& done, const QStringList& refused)
{
    // Refused items are handled too, so they are not tried again. The screens are not told here;
    // sendTo does that after this call.
    m_handled.unite(QSet<QString>(done.begin(), done.end()));
    m_handled.unite(QSet<QString>(refused.begin(), refused.end()));
    m_queue.remove(done + refused);
    m_source->ack(done);
    m_source->discard(refused);
}

bool ShareInInbox::isPickable(const Conversation& conversation)
{
    const Contact& contact = conversation.contact();
    if (conversation.group() || contact.isGroup() || contact.isFocus())
        return false;
    const std::optional<QString>& account = contact.accountId();
    return account && !account->isEmpty() && !contact.demo() && !OfficialAccount::isOfficial(*account);
}

QList<Conversation> ShareInInbox::targets(const AppState& state)
{
    QList<Conversation> out;
    for (const Conversation& conversation : state.chats().chatConversations()) {
        const std::optional<Group>& group = conversation.group();
        // A group is judged by its own flags, since isPickable turns every group away.
        const bool target = group ? !group->echo() && !group->ended() : isPickable(conversation);
        if (target && !state.isBlocked(conversation.contact().accountId()))
            out.append(conversation);
    }
    return out;
}

} // namespace velkani
