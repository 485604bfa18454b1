/*
 * Changes sets of account and chat ids held by the shared sources, then writes the whole changed
 * set to the secure store. The archive, verified and keep-originals setters leave the write
 * detached and notify at once, while the mute, star and safety coroutines wait for it and notify
 * only if the family is still there. Memory changes before any wait, so readers see a new mark
 * while it is still being saved.
 */
#include "app/state/chats/chat_marks.h"

#include "app/data/secure_store.h"
#include "app/net/transport/deployment.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Flips `id` in `set`; whether it is in now.
bool flip(QSet<QString>& set, const QString& id)
{
    // An absent id goes in and the answer is true; a present one comes out and the answer is
    // false.
    putInSet(set, id, !set.contains(id));
    return set.contains(id);
}

QString commaText(const QSet<QString>& ids)
{
    // A hash set has no fixed order, so sorting gives equal sets the same text: b and a become
    // "a,b".
    QStringList sorted = ids.values();
    std::sort(sorted.begin(), sorted.end());
    return sorted.join(u',');
}

} // namespace

void ChatMarks::setArchived(const QString& accountId, bool on)
{
    // Unlike putKeepOriginals, this saves, logs and notifies even when the set already had the
    // wanted state.
    putInSet(m_sources.collections().archived, accountId, on);
    saveDetached(saveArchived());
    logState(u"contact", on ? u"archived"_s : u"unarchived"_s, Json { { "acct", accountId } });
    m_sources.notify();
}

// Does not catch a failed write itself; callers wrap it in saveDetached or saveQuietly.
QCoro::Task<> ChatMarks::saveArchived()
{
    auto writing = m_sources.store->saveArchived(idListText(m_sources.collections().archived));
    co_await std::move(writing);
}

void ChatMarks::setVerified(const QString& accountId, bool on)
{
    QSet<QString>& verified = m_sources.collections().verified;
    putInSet(verified, accountId, on);
    saveDetached(m_sources.store->saveVerified(idListText(verified)));
    logState(u"trust", on ? u"verified"_s : u"unverified"_s);
    m_sources.notify();
}

QCoro::Task<> ChatMarks::toggleMute(Conversation conversation)
{
    // The watch is taken before the wait, because afterwards the members may be gone and only this
    // local can tell.
    const LifeToken::Watch life = m_life.watch();
    QSet<QString>& muted = m_sources.collections().muted;
    const bool on = flip(muted, conversation.contact().id());
    auto saving = saveQuietly(m_sources.store->saveMuted(idListText(muted)));
    co_await std::move(saving);
    logState(u"ui", u"mute_toggle", Json { { "on", on } });
    if (!life.gone())
        m_sources.notify();
}

QCoro::Task<> ChatMarks::toggleStar(Conversation conversation)
{
    const LifeToken::Watch life = m_life.watch();
    QSet<QString>& starred = m_sources.collections().starred;
    // Kept in a local, so the log reports this toggle even if another one changes the set during
    // the save.
    const bool on = flip(starred, conversation.contact().id());
    auto saving = saveQuietly(m_sources.store->saveStarred(idListText(starred)));
    co_await std::move(saving);
    logState(u"ui", u"star", Json { { "on", on } });
    if (!life.gone())
        m_sources.notify();
}

QCoro::Task<> ChatMarks::setSafetyWarnIn(QString accountId, bool on)
{
    const LifeToken::Watch life = m_life.watch();
    QSet<QString>& silenced = m_sources.safetyMuted();
    // The set holds the silenced accounts, hence the negation: turning warnings off inserts the
    // account.
    putInSet(silenced, accountId, !on);
    auto saving = saveQuietly(m_sources.store->saveSafetyMuted(commaText(silenced)));
    co_await std::move(saving);
    logState(u"safety", on ? u"chat_unmuted"_s : u"chat_muted"_s);
    if (!life.gone())
        m_sources.notify();
}

QCoro::Task<> ChatMarks::setPeerMayDeleteEdit(Conversation conversation, bool allow)
{
    const LifeToken::Watch life = m_life.watch();
    const Contact& contact = conversation.contact();
    const std::optional<QString> account = contact.accountId();
    // Groups, contacts without an account and the official account leave here, before anything is
    // recorded or sent.
    if (contact.isGroup() || !account || account->isEmpty() || *account == Deployment::current().officialAccountId)
        co_return;
    const bool keep = !allow;
    // An unchanged choice ends inside putKeepOriginals without a save, yet the control below is
    // still sent.
    putKeepOriginals(*account, keep);
    // The flag is the opposite of `allow`: forbidding the peer's deletes and edits sends "on" as
    // true. The same control goes to the peer and, wrapped in "ctl", to the user's other devices.
    const Json ctl { { "op", "keeporig" }, { "on", keep } };
    auto telling = m_sources.sendControl(conversation, ctl);
    co_await std::move(telling);
    // The sync goes through m_sources, which may be used only while the family lives.
    if (life.gone())
        co_return;
    auto syncing = m_sources.selfSyncSent(*account, Json { { "ctl", ctl } });
    co_await std::move(syncing);
}

void ChatMarks::putKeepOriginals(const QString& accountId, bool on)
{
    QSet<QString>& keep = m_sources.collections().keepOriginals;
    // putInSet answers whether the set changed, so a repeated value stops here.
    if (!putInSet(keep, accountId, on))
        return;
    saveDetached(m_sources.store->saveKeepOriginals(idListText(keep)));
    logState(u"trust", on ? u"keep_originals_on"_s : u"keep_originals_off"_s, Json { { "acct", accountId } });
    m_sources.notify();
}

} // namespace velkani
