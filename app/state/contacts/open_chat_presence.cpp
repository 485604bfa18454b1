/*
 * Tells a contact about the user's presence and asks for the contact's own, by way of the relay
 * and by a direct control. refresh() is the outgoing side, and answer() replies to a contact's
 * question. Nothing here is awaited by the caller. Asking and answering keep separate times per
 * account, so one does not use up the other's interval, and clear() drops both.
 */
#include "app/state/contacts/open_chat_presence.h"

#include "app/data/official_account.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/common/state_log.h"
#include "app/state/contacts/app_activity.h"
#include "app/state/contacts/contacts_hooks.h"
#include "app/state/contacts/peer_presence.h"
#include "app/state/contacts/presence_out.h"
#include "app/state/contacts/presence_policy.h"
#include "app/util/clock.h"

namespace velkani {

namespace {

// Taking the task by value keeps it alive in this coroutine's frame until it ends. ask() drops the
// returned task, so a failure has to be caught and logged here or nobody would see it.
QCoro::Task<> askQuietly(QCoro::Task<> asking)
{
    try {
        co_await std::move(asking);
    } catch (const std::exception& e) {
        logState(u"error", u"presq_send_fail", Json { { "err", EventLog::ownErrText(e) } });
    }
}

// Whether `at` lies at least `spacingMs` back; never asked counts as long ago.
bool spaced(const std::map<QString, qint64>& times, const QString& account, qint64 now, qint64 spacingMs)
{
    // With a spacing of 60,000 and a last time of 100,000, 159,999 is too early and 160,000 is
    // allowed.
    const auto it = times.find(account);
    return it == times.end() || now - it->second >= spacingMs;
}

} // namespace

void OpenChatPresence::refresh(const QString& account)
{
    announce(account, true);
    RelayChannel* channel = m_hooks.channel();
    if (channel && !m_peers.isDirect(account))
        channel->queryPresence(account);
    ask(account);
}

void OpenChatPresence::announce(const QString& account, bool online)
{
    if (!online && AppActivity::instance().inForeground())
        return;
    m_out.announce(account, online);
}

void OpenChatPresence::ask(const QString& account)
{
    const qint64 now = Clock::instance().nowMs();
    if (!m_policy.sharesOnlineWith(account) || m_peers.isSilent(account) || OfficialAccount::isOfficial(account)
        || !spaced(m_askedAt, account, now, kAskSpacingMs) || !m_hooks.channel())
        return;
    std::optional<Conversation> peer = m_hooks.connected(account);
    if (!peer)
        return;
    // Recorded only after every test has passed, so a refused question does not start the minute.
    // A send that fails later still counts.
    m_askedAt[account] = now;
    auto asking = askQuietly(m_hooks.sendControl(std::move(*peer), Json { { "op", "presq" } }, true));
    Q_UNUSED(asking);
}

void OpenChatPresence::answer(const QString& account)
{
    const qint64 now = Clock::instance().nowMs();
    if (!m_policy.sharesOnlineWith(account) || !AppActivity::instance().inForeground()
        || !spaced(m_answeredAt, account, now, kAnswerSpacingMs))
        return;
    m_answeredAt[account] = now;
    m_out.announce(account, true);
}

void OpenChatPresence::clear()
{
    m_askedAt.clear();
    m_answeredAt.clear();
}

} // namespace velkani
