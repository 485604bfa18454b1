#include "app/state/chats/chat_marks.h"

#include "app/data/secure_store.h"
#include "app/net/transport/deployment.h"
#include "app/state/app_state.h"
#include "app/state/common/state_saves.h"
#include "app/state/send/family/send_family.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Flips `id` in `set`; whether it is in now.
bool flip(QSet<QString>& set, const QString& id)
{
    putInSet(set, id, !set.contains(id));
    return set.contains(id);
}

QString commaText(const QSet<QString>& ids)
{
    QStringList sorted = ids.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted.join(u',');
}

} // namespace

ChatMarks::ChatMarks(AppState& state, StoredCollections& sets, QSet<QString>& safetyMuted,
    std::shared_ptr<SecureStore> store, std::function<void()> notify)
    : m_state(state), m_sets(sets), m_safetyMuted(safetyMuted), m_store(std::move(store)), m_notify(std::move(notify))
{
}

void ChatMarks::setArchived(const QString& accountId, bool on)
{
    putInSet(m_sets.archived, accountId, on);
    saveDetached(saveArchived());
    m_state._log(u"contact"_s, on ? u"archived"_s : u"unarchived"_s, Json { { "acct", accountId } });
    m_notify();
}

QCoro::Task<> ChatMarks::saveArchived()
{
    auto writing = m_store->saveArchived(idListText(m_sets.archived));
    co_await std::move(writing);
}

void ChatMarks::setVerified(const QString& accountId, bool on)
{
    putInSet(m_sets.verified, accountId, on);
    saveDetached(m_store->saveVerified(idListText(m_sets.verified)));
    m_state._log(u"trust"_s, on ? u"verified"_s : u"unverified"_s);
    m_notify();
}

QCoro::Task<> ChatMarks::toggleMute(Conversation conversation)
{
    const bool on = flip(m_sets.muted, conversation.contact().id());
    auto saving = saveQuietly(m_store->saveMuted(idListText(m_sets.muted)));
    co_await std::move(saving);
    m_state._log(u"ui"_s, u"mute_toggle"_s, Json { { "on", on } });
    m_notify();
}

QCoro::Task<> ChatMarks::toggleStar(Conversation conversation)
{
    const bool on = flip(m_sets.starred, conversation.contact().id());
    auto saving = saveQuietly(m_store->saveStarred(idListText(m_sets.starred)));
    co_await std::move(saving);
    m_state._log(u"ui"_s, u"star"_s, Json { { "on", on } });
    m_notify();
}

QCoro::Task<> ChatMarks::setSafetyWarnIn(QString accountId, bool on)
{
    putInSet(m_safetyMuted, accountId, !on);
    auto saving = saveQuietly(m_store->saveSafetyMuted(commaText(m_safetyMuted)));
    co_await std::move(saving);
    m_state._log(u"safety"_s, on ? u"chat_unmuted"_s : u"chat_muted"_s);
    m_notify();
}

QCoro::Task<> ChatMarks::setPeerMayDeleteEdit(Conversation conversation, bool allow)
{
    const Contact& contact = conversation.contact();
    const std::optional<QString> account = contact.accountId();
    if (contact.isGroup() || !account || account->isEmpty() || *account == Deployment::current().officialAccountId)
        co_return;
    const bool keep = !allow;
    putKeepOriginals(*account, keep);
    const Json ctl { { "op", "keeporig" }, { "on", keep } };
    auto telling = m_state.send()._sendControl(conversation, ctl);
    co_await std::move(telling);
    auto syncing = m_state.send()._selfSyncSent(*account, Json { { "ctl", ctl } });
    co_await std::move(syncing);
}

void ChatMarks::putKeepOriginals(const QString& accountId, bool on)
{
    if (!putInSet(m_sets.keepOriginals, accountId, on))
        return;
    saveDetached(m_store->saveKeepOriginals(idListText(m_sets.keepOriginals)));
    m_state._log(u"trust"_s, on ? u"keep_originals_on"_s : u"keep_originals_off"_s, Json { { "acct", accountId } });
    m_notify();
}

} // namespace velkani
