/*
 * Runs one round of presence questions: it picks the accounts, asks the relay about them in one
 * query, asks each shown contact directly, then brings the relay's private mode and the user's
 * other devices up to date. The counts for the summary add up over the rounds until a log line is
 * due. Answers are counted by the peer presence object and collected at the end of each round.
 */
#include "app/state/contacts/presence_poll.h"

#include "app/net/relay/relay_channel.h"
#include "app/state/common/state_log.h"
#include "app/state/contacts/app_activity.h"
#include "app/state/contacts/contacts_hooks.h"
#include "app/state/contacts/open_chat_presence.h"
#include "app/state/contacts/peer_presence.h"
#include "app/state/contacts/presence_policy.h"
#include "app/util/clock.h"

namespace velkani {

void PresencePoll::refreshAll()
{
    if (!AppActivity::instance().inForeground())
        return;
    const QSet<QString> shown = m_peers.recentlyShown();
    const QStringList listed = queryList(shown);
    RelayChannel* channel = m_hooks.channel();
    if (channel)
        channel->queryPresenceMany(listed);
    for (const QString& account : shown)
        m_exchange.ask(account);
    m_policy.syncPrivate();
    // Needs rules that have a change time, at least two own devices and a joined channel. The flag
    // is set only when all of these hold, so a round that comes too early leaves the sync to a
    // later one.
    if (!m_settingsSynced && m_policy.policyTime() > 0 && m_hooks.ownDeviceCount() >= 2 && channel
        && channel->joined()) {
        m_settingsSynced = true;
        m_policy.syncSettings();
    }
    logSoon(listed.size());
}

QStringList PresencePoll::queryList(const QSet<QString>& shown) const
{
    QStringList listed;
    const std::optional<QList<Conversation>>& conversations = m_hooks.conversations();
    if (!conversations)
        return listed;
    for (const Conversation& conversation : *conversations) {
        const std::optional<QString>& account = conversation.contact().accountId();
        if (!account || account->isEmpty() || m_hooks.isRequest(account) || listed.contains(*account))
            continue;
        // With rows shown, their accounts pass without a limit; with none, the first 20 that got
        // this far do. Requests and repeated accounts are skipped above, so they take no place
        // among the 20.
        if (shown.isEmpty() ? listed.size() < kListedWithoutRows : shown.contains(*account))
            listed.append(*account);
    }
    return listed;
}

void PresencePoll::logSoon(qsizetype listed)
{
    m_asked += listed;
    const PeerPresence::Answers answers = m_peers.takeAnswers();
    m_answered += answers.answered;
    m_online += answers.online;
    const qint64 now = Clock::instance().nowMs();
    // The counts were added before this test, so a round that logs nothing still shows up in the
    // next summary.
    if (now - m_loggedAt < kLogSpacingMs)
        return;
    logState(u"presence", u"poll",
        Json { { "asked", m_asked }, { "answered", m_answered }, { "online", m_online },
            { "channel", m_hooks.channel() != nullptr }, { "share", m_hooks.sharesPresence() },
            { "hidden", m_policy.policy().size() }, { "private", m_policy.presPrivate() } });
    m_asked = m_answered = m_online = 0;
    m_loggedAt = now;
}

void PresencePoll::clear()
{
    m_settingsSynced = false;
    m_asked = m_answered = m_online = 0;
    m_loggedAt = 0;
}

} // namespace velkani
