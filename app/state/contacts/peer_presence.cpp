/*
 * Combines what contacts say of themselves, through applyPres(), with what the relay answers,
 * through applyRelay(), into one entry per account. The sets record what a contact has said and
 * decide how far a relay answer is believed. presenceFor() works on a copy of the entry, where it
 * applies the age limit and the user's own sharing, so the stored state is not altered by reading.
 * Last-seen times of contacts that share them also go to m_remembered, from which loadRemembered()
 * fills the entries again.
 */
#include "app/state/contacts/peer_presence.h"

#include "app/models/json_read.h"
#include "app/state/contacts/contacts_hooks.h"
#include "app/state/contacts/presence_policy.h"
#include "app/util/clock.h"

#include <algorithm>
#include <utility>

namespace velkani {

namespace {

std::optional<qint64> timeIn(const std::map<QString, qint64>& times, const QString& account)
{
    const auto it = times.find(account);
    return it == times.end() ? std::nullopt : std::optional<qint64>(it->second);
}

} // namespace

PeerPresence::PeerPresence(const ContactsHooks& hooks, const PresencePolicy& policy)
    : m_hooks(hooks), m_policy(policy), m_remembered(hooks.settings)
{
}

void PeerPresence::applyPres(const QString& account, const Json& data, std::optional<qint64> relayAtMs)
{
    const qint64 now = Clock::instance().nowMs();
    const bool on = jsonread::isTrue(jsonread::member(data, "on"));
    const std::optional<qint64> at = jsonread::number(jsonread::member(data, "at"));
    // Never later than the relay took it, never in the future.
    qint64 t = at.value_or(relayAtMs.value_or(now));
    // The earliest of the known times wins. With "at" 5,000, a relay time of 4,000 and a clock at
    // 4,500, t is 4,000; with neither "at" nor a relay time it is the clock's.
    if (relayAtMs && *relayAtMs < t)
        t = *relayAtMs;
    t = std::min(t, now);

    m_direct.insert(account);
    // The two sets are not opposites: m_timed stays set until clear() once a time has come, while
    // m_silent follows the latest "pres".
    if (at) {
        m_timed.insert(account);
        m_silent.remove(account);
    } else {
        m_silent.insert(account);
    }
    // True marks the contact as sharing and false withdraws it. A missing "ls" withdraws it only
    // when the contact goes offline; with an online "pres" the earlier choice stands. A value that
    // is not a boolean changes nothing.
    const Json* lastSeen = jsonread::member(data, "ls");
    if (jsonread::isTrue(lastSeen)) {
        m_lastSeenSharers.insert(account);
    } else if ((lastSeen && lastSeen->is_boolean()) || (!lastSeen && !on)) {
        m_lastSeenSharers.remove(account);
        forgetLastSeen(account);
    }

    // Drops a "pres" older than the last one applied, so late arrivals cannot undo newer ones; an
    // equal time is applied again. With the clock at 500,000, an online "pres" from 400,000 still
    // counts and one from 399,999 does not. Offline has no age limit. The sharing sets above are
    // updated either way.
    const bool fresh = t >= timeIn(m_presAt, account).value_or(0) && (!on || now - t <= kStaleOnlineMs);
    if (fresh) {
        m_presAt[account] = t;
        m_onlineAt[account] = t;
        const bool sharer = m_lastSeenSharers.contains(account);
        if (on) {
            m_saidOffline.remove(account);
            const auto before = m_shown.find(account);
            const std::optional<qint64> kept
                = sharer && before != m_shown.end() ? before->second.lastSeen : std::nullopt;
            m_shown[account] = PresenceInfo { true, kept };
        } else {
            m_saidOffline.insert(account);
            m_shown[account] = PresenceInfo { false, sharer ? std::optional<qint64>(t) : std::nullopt };
            if (sharer)
                m_remembered.remember(account, t);
        }
    }
    m_hooks.notify();
}

void PeerPresence::applyRelay(const Json& data)
{
    const std::optional<QString> account = jsonread::textAt(data, "account_id");
    if (!account)
        return;
    // Counted before the null test, so private accounts are among the answered ones although their
    // entry stays untouched.
    ++m_answers.answered;
    const Json* said = jsonread::member(data, "online");
    if (said && said->is_null())
        return;
    bool online = jsonread::isTrue(said);
    // The contact's own offline with a time outranks the relay.
    if (m_saidOffline.contains(*account) && m_timed.contains(*account))
        online = false;
    if (online)
        ++m_answers.online;
    const auto before = m_shown.find(*account);
    const bool known = before != m_shown.end();
    std::optional<qint64> lastSeen = known ? before->second.lastSeen : std::nullopt;
    const bool sharer = m_lastSeenSharers.contains(*account);
    // Going from online to offline, the last-seen time is when the contact was last known online,
    // not when this answer came. Online at 1,000,000 and offline at 1,060,000 gives 1,000,000.
    if (known && before->second.online && !online && sharer) {
        if (const std::optional<qint64> onlineAt = timeIn(m_onlineAt, *account)) {
            lastSeen = onlineAt;
            m_remembered.remember(*account, *onlineAt);
        }
    }
    if (!sharer)
        lastSeen.reset();
    const PresenceInfo next { online, lastSeen };
    const bool changed = !known || before->second != next;
    m_shown[*account] = next;
    // Renewed even when nothing changed: repeated online answers keep presenceFor() from treating
    // the state as stale, without a notification each time.
    if (online)
        m_onlineAt[*account] = Clock::instance().nowMs();
    if (changed)
        m_hooks.notify();
}

std::optional<PresenceInfo> PeerPresence::presenceFor(const std::optional<QString>& account) const
{
    if (!account || account->isEmpty() || m_hooks.isRequest(account) || !m_policy.sharesOnlineWith(*account))
        return std::nullopt;
    const auto it = m_shown.find(*account);
    if (it == m_shown.end())
        return std::nullopt;
    PresenceInfo out = it->second;
    const std::optional<qint64> onlineAt = timeIn(m_onlineAt, *account);
    // An entry without a time counts from 0 and so reads as stale.
    if (out.online && Clock::instance().nowMs() - onlineAt.value_or(0) > kStaleOnlineMs) {
        out.online = false;
        if (!out.lastSeen && m_lastSeenSharers.contains(*account))
            out.lastSeen = onlineAt;
    }
    if (out.lastSeen && !m_policy.sharesLastSeenWith(*account))
        out.lastSeen.reset();
    return out;
}

void PeerPresence::rowShown(const std::optional<QString>& account)
{
    if (account && !account->isEmpty())
        m_shownAt[*account] = Clock::instance().nowMs();
}

std::optional<qint64> PeerPresence::shownAt(const QString& account) const
{
    return timeIn(m_shownAt, account);
}

QSet<QString> PeerPresence::recentlyShown()
{
    const qint64 now = Clock::instance().nowMs();
    // Old rows are dropped only here; one exactly 180,000 ms old is still kept.
    std::erase_if(m_shownAt, [now](const auto& row) { return now - row.second > kShownMs; });
    QSet<QString> shown;
    for (const auto& [account, at] : m_shownAt)
        shown.insert(account);
    return shown;
}

PeerPresence::Answers PeerPresence::takeAnswers()
{
    // Hands out the counts and resets them in one step, so each answer is reported once.
    return std::exchange(m_answers, Answers {});
}

void PeerPresence::loadRemembered(const std::optional<QString>& saved)
{
    m_remembered.load(saved);
    for (const auto& [account, at] : m_remembered.times()) {
        m_lastSeenSharers.insert(account);
        // Leaves an existing entry alone, so a state received before the load is not replaced by
        // the older remembered one.
        m_shown.try_emplace(account, PresenceInfo { false, at });
    }
}

void PeerPresence::clear()
{
    m_shown.clear();
    m_direct.clear();
    m_onlineAt.clear();
    m_timed.clear();
    m_silent.clear();
    m_presAt.clear();
    m_saidOffline.clear();
    m_lastSeenSharers.clear();
    m_remembered.clear();
    m_shownAt.clear();
    m_answers = {};
}

// Clears the time both on screen and in the remembered store, since otherwise the next load would
// bring it back. The online state stays.
void PeerPresence::forgetLastSeen(const QString& account)
{
    if (const auto it = m_shown.find(account); it != m_shown.end() && it->second.lastSeen) {
        it->second.lastSeen.reset();
    }
    m_remembered.forget(account);
}

} // namespace velkani
