/*
 * Turns one presence change into a "pres" control and starts sending it without waiting for the
 * result. The set of accounts told online decides whether a later offline goes out; it is updated
 * before the send starts, and a failed send does not undo it.
 */
#include "app/state/contacts/presence_out.h"

#include "app/diag/event_log.h"
#include "app/state/common/state_log.h"
#include "app/util/clock.h"

namespace velkani {

namespace {

// Takes the task by value so that this coroutine's frame owns it; the caller drops the result, so
// a failed send has to end in the log here.
QCoro::Task<> sendPresenceLogged(QCoro::Task<> sending)
{
    try {
        co_await std::move(sending);
    } catch (const std::exception& e) {
        logState(u"error", u"pres_send_fail", Json { { "err", EventLog::ownErrText(e) } });
    }
}

} // namespace

PresenceOut::PresenceOut(PresenceOutPorts ports) : m_ports(std::move(ports))
{
}

void PresenceOut::announce(const QString& account, bool online, bool force)
{
    const std::optional<Conversation> to = m_ports.connected(account);
    // Returning here leaves the set untouched, so an account told online stays in it when its
    // offline could not go out.
    if (!to || !m_ports.hasChannel() || m_ports.blocked(account))
        return;
    const qint64 now = Clock::instance().nowMs();
    const bool lastSeen = m_ports.sharesLastSeenWith(account);
    Json ctl { { "op", "pres" }, { "on", online } };
    if (online) {
        if (!m_ports.sharesOnlineWith(account))
            return;
        m_toldOnline.insert(account);
        ctl["at"] = now;
    } else {
        if (!force && !m_toldOnline.contains(account))
            return;
        m_toldOnline.remove(account);
        if (lastSeen)
            ctl["at"] = now;
    }
    ctl["ls"] = lastSeen;
    auto sending = sendPresenceLogged(m_ports.sendControl(*to, std::move(ctl), online));
    Q_UNUSED(sending);
}

} // namespace velkani
