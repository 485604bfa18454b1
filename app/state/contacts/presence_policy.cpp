/*
 * Keeps the presence bits per contact and applies the two account-wide switches, which are read
 * and set through the hooks. A local change is first announced to the contacts it concerns, then
 * changed() stamps the time, saves, updates the relay's private mode and sends the rules to the
 * user's other devices. Rules from another device enter through applySync(), which keeps their own
 * time and does not send them on, so two devices do not echo each other. The time of the last
 * change decides which rules win.
 */
#include "app/state/contacts/presence_policy.h"

#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/models/json_read.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/contacts/contacts_hooks.h"
#include "app/state/contacts/presence_out.h"
#include "app/util/clock.h"

#include <tuple>

namespace velkani {

namespace {

// Owns the task it is given and turns a failure into a log line, because syncSettings() does not
// wait for the outcome.
QCoro::Task<> syncQuietly(QCoro::Task<> sending)
{
    try {
        co_await std::move(sending);
    } catch (const std::exception& e) {
        logState(u"error", u"pres_sync_fail", Json { { "err", EventLog::ownErrText(e) } });
    }
}

} // namespace

PresencePolicy::PresencePolicy(const ContactsHooks& hooks, PresenceOut& out) : m_hooks(hooks), m_out(out)
{
}

int PresencePolicy::bitsFor(const QString& accountId) const
{
    const auto found = m_bits.find(accountId);
    return found == m_bits.end() ? 0 : found->second;
}

void PresencePolicy::setBits(const QString& accountId, int bits)
{
    // Masking comes before the comparison: 5 becomes 1, so setting it on a contact that already
    // has 1 does nothing.
    const int value = bits & PresenceRules::kBits;
    if (accountId.isEmpty() || value == bitsFor(accountId))
        return;
    // Zero is erased rather than stored. bitsFor() reads a missing entry as 0, and an empty map
    // then means that no contact has a restriction.
    if (value == 0)
        m_bits.erase(accountId);
    else
        m_bits[accountId] = value;
    // Hiding tells the account "offline" even when it was never told online.
    if (value & kHideOnline)
        m_out.announce(accountId, false, true);
    else if (sharesOnlineWith(accountId))
        m_out.announce(accountId, true);
    logState(u"trust", u"pres_policy", Json { { "bits", value } });
    changed();
    m_hooks.notify();
}

void PresencePolicy::restore(const std::optional<QString>& saved, const std::optional<QString>& olderHidden)
{
    // A saved text wins even when it cannot be read: it then gives no rules at time 0, and the
    // older list is not consulted.
    if (saved) {
        std::tie(m_bits, m_at) = PresenceRules::decodePolicy(saved);
        return;
    }
    m_bits = PresenceRules::migrateHidden(olderHidden);
    m_at = 0;
    if (m_bits.empty())
        return;
    // Stamped with the present time so that a sync with an earlier time does not replace the
    // migrated rules in applySync().
    m_at = Clock::instance().nowMs();
    save();
    logState(u"trust", u"pres_policy_migrated", Json { { "n", m_bits.size() } });
}

void PresencePolicy::clear()
{
    m_bits.clear();
    m_at = 0;
}

bool PresencePolicy::sharesOnlineWith(const QString& account) const
{
    return PresenceRules::sharesOnline(
        bitsFor(account), m_hooks.isBlocked(account), m_hooks.isRequest(account), m_hooks.sharesPresence());
}

bool PresencePolicy::sharesLastSeenWith(const QString& account) const
{
    return PresenceRules::sharesLastSeen(bitsFor(account), m_hooks.isBlocked(account), m_hooks.isRequest(account),
        m_hooks.sharesPresence(), m_hooks.sharesLastSeen());
}

bool PresencePolicy::presPrivate() const
{
    if (!m_hooks.sharesPresence())
        return true;
    // Bit 2 alone does not count: a contact with 2 hides only the last-seen time, while a single
    // contact with 1 or 3 makes the mode private.
    for (const auto& [account, bits] : m_bits) {
        if (PresenceRules::onlineHidden(bits))
            return true;
    }
    return false;
}

void PresencePolicy::setSharePresence(bool on)
{
    if (on == m_hooks.sharesPresence())
        return;
    // The switch is set before anything else because presPrivate() and syncSettings(), both
    // reached through changed(), read it back through the hook.
    m_hooks.setSharesPresence(on);
    if (m_hooks.settings)
        saveDetached(m_hooks.settings->savePresShare(on));
    logState(u"trust", u"pres_share", Json { { "on", on } });
    if (!on) {
        // The announcement takes each one out of the set: copy it first.
        const QSet<QString> told = m_out.toldOnline();
        for (const QString& account : told)
            m_out.announce(account, false);
    }
    changed();
    m_hooks.notify();
}

void PresencePolicy::setShareLastSeen(bool on)
{
    if (on == m_hooks.sharesLastSeen())
        return;
    m_hooks.setSharesLastSeen(on);
    if (m_hooks.settings)
        saveDetached(m_hooks.settings->saveLsShare(on));
    logState(u"trust", u"ls_share", Json { { "on", on } });
    // Those told online hear it again, with the new "ls".
    const QSet<QString> told = m_out.toldOnline();
    for (const QString& account : told) {
        // The set records who was told online, not who may see it now, so the rule is asked again
        // before each announcement.
        if (sharesOnlineWith(account))
            m_out.announce(account, true);
    }
    changed();
    m_hooks.notify();
}

void PresencePolicy::applySync(const Json& data)
{
    const qint64 at = jsonread::integer(jsonread::member(data, "at")).value_or(0);
    // A missing time counts as 0. An equal time is refused too, so a repeated sync has no effect:
    // with m_at at 1000, a sync of 1000 is dropped and one of 1001 is taken.
    if (at <= m_at)
        return;
    // The map is replaced as a whole, not merged: a contact missing from the incoming rules loses
    // its bits here.
    m_bits = PresenceRules::policyOf(data.value("p", Json()));
    // A switch that is absent or not a boolean keeps its present value.
    if (const Json* share = jsonread::member(data, "s"); share && share->is_boolean())
        m_hooks.setSharesPresence(share->get<bool>());
    if (const Json* lastSeen = jsonread::member(data, "l"); lastSeen && lastSeen->is_boolean())
        m_hooks.setSharesLastSeen(lastSeen->get<bool>());
    // The sender's time is kept instead of the local one, so both devices end with the same stamp
    // for the same rules.
    m_at = at;
    save();
    if (m_hooks.settings) {
        saveDetached(m_hooks.settings->savePresShare(m_hooks.sharesPresence()));
        saveDetached(m_hooks.settings->saveLsShare(m_hooks.sharesLastSeen()));
    }
    syncPrivate();
    logState(u"trust", u"pres_sync_in", Json { { "n", m_bits.size() } });
    m_hooks.notify();
}

void PresencePolicy::syncPrivate()
{
    // Without a channel nothing is told; PresencePoll::refreshAll() calls this again on its next
    // round.
    if (RelayChannel* channel = m_hooks.channel())
        channel->setPresPrivate(presPrivate());
}

void PresencePolicy::syncSettings()
{
    Json ctl { { "op", "pres_sync" }, { "p", PresenceRules::policyJson(m_bits) }, { "s", m_hooks.sharesPresence() },
        { "l", m_hooks.sharesLastSeen() }, { "at", m_at } };
    auto sending = syncQuietly(m_hooks.selfCtlSent(std::move(ctl)));
    Q_UNUSED(sending);
}

void PresencePolicy::changed()
{
    // The stamp comes first because save() writes it and syncSettings() sends it.
    m_at = Clock::instance().nowMs();
    save();
    syncPrivate();
    syncSettings();
}

void PresencePolicy::save()
{
    if (m_hooks.settings)
        saveDetached(m_hooks.settings->savePresPolicy(PresenceRules::encodePolicy(m_bits, m_at)));
}

} // namespace velkani
