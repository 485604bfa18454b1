/*
 * Turns the two wanted numbers into relay beacons and keeps the slots held by the state and the
 * settings in step with what the relay answered. A change runs from setDiscoveryNumbers into
 * publish, which derives tokens, withdraws what is no longer wanted, puts each filled slot and
 * calls keep after every confirmed step. _reboxDiscoveryOnce asks _reboxWhy for a reason and then
 * sends the held numbers down the same path. The coroutines take a watch on m_life before they
 * suspend and check it before they touch members again. Failures meant for the user come back as a
 * translated sentence, and none means success.
 */
#include "app/state/social/findable_numbers.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/l10n/device_region.h"
#include "app/l10n/lang.h"
#include "app/social/discovery/address_book_links.h"
#include "app/social/discovery/discovery.h"
#include "app/social/discovery/discovery_api.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QString kRegionFallback = u"IN"_s;

void logDiscovery(QStringView action, Json data = nullptr)
{
    logState(u"discovery"_s, action, std::move(data));
}

// Only two relay codes get a sentence of their own, each led by the number it concerns. Any other
// code falls through to the general sentence, so a new code still gives the user an answer.
QString refusalSentence(const QString& why, const QString& number)
{
    if (why == u"number_claimed")
        return number
            + tx(
                u" is already findable on as many Velkani accounts as one number can be. Turn it off on one of them first, then try again."_s);
    if (why == u"same_number")
        return number + tx(u" is already discoverable on this account."_s);
    return tx(u"The relay refused the beacon — try again."_s);
}

// Clears the re-publication mark on every way out.
struct BusyMark {
    bool& busy;
    ~BusyMark() { busy = false; }
};

} // namespace

FindableNumbers::FindableNumbers(DiscoveryHooks hooks) : m_hooks(std::move(hooks))
{
}

DiscoveryApi FindableNumbers::_api() const
{
    // Built anew on each call, so the relay address is the one the state gives at that moment.
    return DiscoveryApi(m_hooks.relayBaseUrl());
}

QCoro::Task<std::optional<QString>> FindableNumbers::_relayToken() const
{
    // The local copy of the shared pointer keeps the store alive while the read is suspended.
    const auto store = m_hooks.settings;
    auto reading = store->readToken();
    std::optional<QString> token = co_await std::move(reading);
    // An empty stored token counts as none, so callers need only one test for being without a
    // relay account.
    if (token && token->isEmpty())
        token.reset();
    co_return token;
}

std::optional<QString> FindableNumbers::discoveryNumber() const
{
    const DiscoveryHooks::Slots& slots = m_hooks.numbers();
    // The first slot wins and the second stands in when the first is empty. With both empty the
    // result is none.
    return slots[0] ? slots[0] : slots[1];
}

QStringList FindableNumbers::discoveryOwnNumbers() const
{
    QStringList own;
    for (const std::optional<QString>& number : m_hooks.numbers())
        if (number)
            own.push_back(*number);
    return own;
}

QString FindableNumbers::discoveryRegion() const
{
    // The region is sought in three steps: the user's own number, then the device's country if
    // discovery knows it, then the fixed fallback. An own number whose region cannot be told does
    // not end the search. discoveryNormalize reads typed numbers against this result, so it can
    // change when the slots change.
    if (const std::optional<QString> own = discoveryNumber()) {
        if (std::optional<QString> region = Discovery::regionOf(*own))
            return *region;
    }
    const std::optional<QString> country = DeviceRegion::country();
    if (country && Discovery::isKnownRegion(*country))
        return *country;
    return kRegionFallback;
}

std::optional<QString> FindableNumbers::discoveryNormalize(const QString& text) const
{
    return Discovery::normalize(text, discoveryRegion());
}

QCoro::Task<> FindableNumbers::keep(DiscoveryHooks::Slots tokens)
{
    const auto store = m_hooks.settings;
    // Copied before the first await, so both writes belong to one moment even if the state's slots
    // change meanwhile. The slots come from the state but the token texts from the caller, so a
    // caller must update both before calling.
    const DiscoveryHooks::Slots slots = m_hooks.numbers();
    auto savingNumbers = store->saveDiscNumbers({ slots[0], slots[1] });
    co_await std::move(savingNumbers);
    auto savingTokens = store->saveDiscMyTokens({ tokens[0], tokens[1] });
    co_await std::move(savingTokens);
}

QCoro::Task<std::optional<QString>> FindableNumbers::setDiscoveryNumbers(QList<std::optional<QString>> numbers)
{
    DiscoveryHooks::Slots wanted;
    // Position matters and entries are not moved up: a list of none and B fills only the second
    // slot. Empty strings count as none, and entries past the second are ignored.
    for (int i = 0; i < 2 && i < numbers.size(); ++i)
        if (numbers[i] && !numbers[i]->isEmpty())
            wanted[size_t(i)] = numbers[i];
    // Without the first test two empty slots would compare equal and be refused, though that is
    // how both numbers are taken away.
    if (wanted[0] && wanted[0] == wanted[1])
        co_return tx(u"Both are the same number — pick one, or type the second."_s);
    auto publishing = publish(wanted, m_life.watch());
    std::optional<QString> answer = co_await std::move(publishing);
    co_return answer;
}

QCoro::Task<std::optional<QString>> FindableNumbers::publish(DiscoveryHooks::Slots wanted, LifeToken::Watch life)
{
    auto reading = _relayToken();
    const std::optional<QString> token = co_await std::move(reading);
    life.check();
    const VelkaniIdentity* identity = m_hooks.identity();
    const std::optional<QString> accountId = m_hooks.accountId();
    if (!token || !accountId || !identity)
        co_return tx(u"Not connected yet — try again in a moment."_s);
    try {
        const DiscoveryApi api = _api();
        const PublicKey32 knockKey = identity->knockKeyPair().publicKey();
        const auto store = m_hooks.settings;
        auto readingTokens = store->readDiscMyTokensBySlot();
        // Starts from the stored token texts, so a slot this call does not reach keeps its own
        // text when keep writes both.
        DiscoveryHooks::Slots tokens = co_await std::move(readingTokens);
        QStringList filled;
        // Maps a place in the dense list of numbers back to its slot. With wanted holding none and
        // B, filled is just B and filledSlots is just 1, so secrets[0] belongs to slot 1.
        std::vector<size_t> filledSlots;
        for (size_t i = 0; i < 2; ++i) {
            if (wanted[i]) {
                filled.push_back(*wanted[i]);
                filledSlots.push_back(i);
            }
        }
        // Tokens first: a failure here leaves the relay and the stored state as they were.
        std::vector<std::optional<DiscSecret>> secrets;
        if (!filled.isEmpty()) {
            auto deriving = Discovery::tokensFor(filled, api, *token);
            secrets = co_await std::move(deriving);
            life.check();
        }
        // A reference into the state, not a copy: the assignments below change what the rest of
        // the application sees, so each stands after the relay's answer.
        DiscoveryHooks::Slots& slots = m_hooks.numbers();
        for (size_t i = 0; i < 2; ++i) {
            // Only a slot that holds a number and is no longer wanted is withdrawn. A slot that
            // gets a different number is left to the put further down.
            if (wanted[i] || !slots[i])
                continue;
            auto withdrawing = api.deleteBeacon(*token, int(i));
            const bool confirmed = co_await std::move(withdrawing);
            life.check();
            if (!confirmed)
                co_return tx(u"The relay did not confirm — try again."_s);
            slots[i].reset();
            tokens[i].reset();
            logDiscovery(u"beacon_off", Json { { "slot", i } });
            // Stored at once and not at the end, so a failure in a later step cannot bring back a
            // slot the relay has already emptied.
            auto keeping = keep(tokens);
            co_await std::move(keeping);
            life.check();
        }
        // A number moved to the other slot leaves its old slot first, so the
        // relay never sees it twice on this account.
        for (size_t i = 0; i < 2; ++i) {
            const size_t other = 1 - i;
            // Swapping A and B shows the rule. For slot 0 the wanted B sits in slot 1, which is
            // withdrawn; for slot 1 the wanted A still sits in slot 0, which is withdrawn too.
            // Both slots are then empty and the puts below fill them in the new order.
            if (!wanted[i] || slots[other] != wanted[i] || wanted[other] == wanted[i])
                continue;
            auto withdrawing = api.deleteBeacon(*token, int(other));
            const bool confirmed = co_await std::move(withdrawing);
            life.check();
            // An unconfirmed withdrawal does not end the call here. The old slot stays recorded as
            // held, and the relay's answer to the put below decides.
            if (!confirmed)
                continue;
            slots[other].reset();
            tokens[other].reset();
            auto keeping = keep(tokens);
            co_await std::move(keeping);
            life.check();
        }
        for (size_t k = 0; k < filledSlots.size(); ++k) {
            const size_t slot = filledSlots[k];
            if (k >= secrets.size() || !secrets[k])
                co_return tx(u"Could not derive your fingerprint — try again."_s);
            const QByteArray box = Discovery::sealBox3(secrets[k]->boxKey, knockKey, *accountId);
            const QString tokenText = secrets[k]->tokenText();
            auto putting = api.putBeaconAt(*token, tokenText, Discovery::b64(box), int(slot));
            const std::optional<QString> refused = co_await std::move(putting);
            life.check();
            if (refused) {
                logDiscovery(u"beacon_refused", Json { { "slot", slot }, { "why", *refused } });
                // Earlier slots may have changed before this refusal, so the state is stored and
                // listeners are told although the call fails. If slot 0 was taken and slot 1
                // refused, slot 0 stays findable.
                auto keeping = keep(tokens);
                co_await std::move(keeping);
                life.check();
                m_hooks.notify();
                co_return refusalSentence(*refused, *wanted[slot]);
            }
            slots[slot] = wanted[slot];
            tokens[slot] = tokenText;
            logDiscovery(u"beacon_on", Json { { "slot", slot } });
            auto keeping = keep(tokens);
            co_await std::move(keeping);
            life.check();
        }
        if (!filled.isEmpty())
            markDiscoveryAsked();
        // Reached only after every wanted slot was taken, since a refusal returns earlier.
        // _reboxWhy compares this version, and the key fingerprint stored below, to decide whether
        // sealing again is due.
        auto versioning = store->saveDiscBoxV();
        co_await std::move(versioning);
        if (!filled.isEmpty()) {
            auto asking = api.key(*token);
            const std::optional<DiscoveryKey> key = co_await std::move(asking);
            // Without a key answer the old fingerprint stays, so a later _reboxWhy may still find
            // the key changed and have the beacons sealed again.
            if (key) {
                auto saving = store->saveDiscKeyFp(AddressBookLinks::keyFingerprint(key->n));
                co_await std::move(saving);
            }
        }
        life.check();
        m_hooks.notify();
        co_return std::nullopt;
    } catch (const StateGone&) {
        // The end of the state is passed on to the caller and must not turn into a sentence about
        // the relay.
        throw;
    } catch (const DiscoveryBudget&) {
        co_return tx(u"Daily limit reached — try again tomorrow."_s);
    } catch (const std::exception& error) {
        if (!life.gone())
            logDiscovery(u"beacon_fail", Json { { "why", EventLog::errorType(error) } });
        co_return tx(u"Could not reach the relay — check the connection and try again."_s);
    }
}

QCoro::Task<std::optional<QString>> FindableNumbers::disableDiscovery()
{
    const LifeToken::Watch life = m_life.watch();
    auto reading = _relayToken();
    const std::optional<QString> token = co_await std::move(reading);
    life.check();
    if (!token)
        co_return tx(u"Not connected — try again in a moment."_s);
    try {
        // No slot is named, so one confirmation covers both beacons. The slots and stored tokens
        // are cleared only after it.
        auto withdrawing = _api().deleteBeacon(*token, std::nullopt);
        const bool confirmed = co_await std::move(withdrawing);
        life.check();
        if (!confirmed)
            co_return tx(u"The relay did not confirm — try again."_s);
        m_hooks.numbers() = {};
        auto keeping = keep({});
        co_await std::move(keeping);
        life.check();
        logDiscovery(u"beacon_off");
        m_hooks.notify();
        co_return std::nullopt;
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception&) {
        co_return tx(u"Could not reach the relay — check the connection and try again."_s);
    }
}

QCoro::Task<std::optional<QString>> FindableNumbers::_reboxWhy()
{
    const LifeToken::Watch life = m_life.watch();
    const auto store = m_hooks.settings;
    auto readingVersion = store->readDiscBoxV();
    const std::optional<qint64> version = co_await std::move(readingVersion);
    // The version is checked first because it needs no relay call. A stored 2 gives "box_v2"; a
    // missing version, or any other than 3, gives "box_v1".
    if (version != kBoxVersion)
        co_return version == 2 ? u"box_v2"_s : u"box_v1"_s;
    auto readingToken = _relayToken();
    const std::optional<QString> token = co_await std::move(readingToken);
    life.check();
    if (!token)
        co_return std::nullopt;
    auto asking = _api().key(*token);
    const std::optional<DiscoveryKey> key = co_await std::move(asking);
    // Without a token or a key nothing can be compared, so there is no reason to publish. A
    // missing stored fingerprint, however, differs from every key and gives "key".
    if (!key)
        co_return std::nullopt;
    auto readingFp = store->readDiscKeyFp();
    const std::optional<QString> stored = co_await std::move(readingFp);
    if (stored != AddressBookLinks::keyFingerprint(key->n))
        co_return u"key"_s;
    co_return std::nullopt;
}

QCoro::Task<> FindableNumbers::_reboxDiscoveryOnce()
{
    if (m_reboxBusy || m_hooks.duressActive() || discoveryOwnNumbers().isEmpty())
        co_return;
    const LifeToken::Watch life = m_life.watch();
    // Set before the first await, so a second call that arrives while this one is suspended leaves
    // at the test above.
    m_reboxBusy = true;
    const BusyMark mark { m_reboxBusy };
    std::optional<QString> why;
    try {
        auto asking = _reboxWhy();
        why = co_await std::move(asking);
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception&) {
        co_return;
    }
    if (!why)
        co_return;
    const DiscoveryHooks::Slots slots = m_hooks.numbers();
    // The wanted numbers equal the held ones, so publish withdraws nothing and only puts each
    // filled slot again with a newly sealed box.
    auto publishing = setDiscoveryNumbers({ slots[0], slots[1] });
    const std::optional<QString> failed = co_await std::move(publishing);
    life.check();
    if (!failed) {
        auto versioning = m_hooks.settings->saveDiscBoxV();
        co_await std::move(versioning);
    }
    logDiscovery(u"rebox", Json { { "ok", !failed }, { "why", *why } });
}

QCoro::Task<> FindableNumbers::_discCacheLoad()
{
    if (m_cacheLoaded)
        co_return;
    // Set before the read, so a second caller returns at once, possibly before the cache is
    // filled. A failed read is not tried again by this object, and the cache then stays as it was.
    m_cacheLoaded = true;
    const LifeToken::Watch life = m_life.watch();
    try {
        auto reading = m_hooks.settings->readDiscTokens();
        const std::optional<QString> text = co_await std::move(reading);
        life.check();
        m_cache.loadJson(text.value_or(QString()));
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception&) {
    }
}

} // namespace velkani
