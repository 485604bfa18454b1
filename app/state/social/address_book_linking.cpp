/*
 * Links phone numbers from the device's address book to accounts the user already chats with, and
 * hands the linked rows to the system through the bridge. A rematch normalizes the book, gets the
 * relay's key, derives secrets for numbers that need them, collects the beacons and tries to open
 * the boxes filed under its tags; the links are then saved and published. Publishing covers only
 * publishable accounts and stops when the rows carry the last signature. Open requests coming from
 * the system wait in a parked list until linking is ready and the app is unlocked.
 */
#include "app/state/social/address_book_linking.h"

#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/social/discovery/address_book_bridge.h"
#include "app/social/discovery/discovery.h"
#include "app/social/discovery/discovery_api.h"
#include "app/state/common/state_log.h"
#include "app/state/social/findable_numbers.h"
#include "app/util/clock.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

void logBook(QStringView action, Json data = nullptr)
{
    logState(u"abook"_s, action, std::move(data));
}

// Clears the match mark on every way out.
struct MatchMark {
    bool& running;
    ~MatchMark() { running = false; }
};

} // namespace

AddressBookLinking::AddressBookLinking(DiscoveryHooks hooks, FindableNumbers& numbers)
    : m_hooks(std::move(hooks)), m_numbers(numbers)
{
}

std::optional<QString> AddressBookLinking::nameOf(const QString& number) const
{
    const auto it = m_links.links.find(number);
    if (it == m_links.links.end())
        return std::nullopt;
    return it->second.name;
}

// Answers with a sentence for the user when it cannot switch and with nothing on success. Setting
// the value it already has still saves and notifies.
QCoro::Task<std::optional<QString>> AddressBookLinking::setAddressBookOn(bool on, QString reason)
{
    if (!AddressBookBridge::instance().supported())
        co_return tx(u"Not available on this device."_s);
    const LifeToken::Watch life = m_life.watch();
    m_on = on;
    m_ready = on;
    if (!on) {
        // The signature goes with the links: left in place, it could make the first publish after
        // switching on again look unchanged and be skipped.
        m_links.clear();
        m_lastSig.clear();
    }
    logBook(on ? u"on"_s : u"off"_s, Json { { "why", reason } });
    auto saving = _abSave();
    co_await std::move(saving);
    life.check();
    m_hooks.notify();
    co_return std::nullopt;
}

QCoro::Task<> AddressBookLinking::_abSave()
{
    const auto store = m_hooks.settings;
    // Off is saved as no value at all, so it stays distinct from on with no links yet.
    auto saving = store->saveAbLinks(m_on ? std::optional<QString>(m_links.toJson()) : std::nullopt);
    co_await std::move(saving);
}

std::optional<QString> AddressBookLinking::_knownAccountIn(const Box3& box) const
{
    // The box is only tested against accounts from the chat list, so an account without a chat is
    // not linked even if the box is its own.
    for (const QString& account : m_hooks.chatAccounts())
        if (box.isAccount(account))
            return account;
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> AddressBookLinking::_abRematch()
{
    // A call during a running match ends at once with no sentence, the same answer as a match that
    // went well.
    if (m_matching || m_shut)
        co_return std::nullopt;
    m_matching = true;
    const MatchMark mark { m_matching };
    auto matching = match(m_life.watch());
    std::optional<QString> answer = co_await std::move(matching);
    co_return answer;
}

QCoro::Task<bool> AddressBookLinking::deriveTokens(QStringList numbers, QString token)
{
    const LifeToken::Watch life = m_life.watch();
    // Works in slices of kBatch, the last one cut short by mid: if kBatch were 100, 250 numbers
    // would go as 100, 100 and 50.
    for (qsizetype first = 0; first < numbers.size(); first += Discovery::kBatch) {
        const QStringList batch = numbers.mid(first, Discovery::kBatch);
        std::vector<std::optional<DiscSecret>> secrets;
        try {
            auto deriving = Discovery::tokensFor(batch, m_numbers._api(), token);
            secrets = co_await std::move(deriving);
        } catch (const DiscoveryBudget&) {
            // Keys kept from earlier slices stay; true tells match that the rest had to wait.
            co_return true;
        }
        life.check();
        for (qsizetype i = 0; i < batch.size(); ++i) {
            const QString& number = batch[i];
            // Secrets pair with numbers by position. A missing or empty one skips only its own
            // number.
            if (size_t(i) >= secrets.size() || !secrets[size_t(i)])
                continue;
            m_links.keepKeys(number, AddressBookLinks::tagOf(secrets[size_t(i)]->tokenText()),
                secrets[size_t(i)]->boxKeyText(), kMaxTags);
        }
    }
    co_return false;
}

QCoro::Task<std::optional<QString>> AddressBookLinking::match(LifeToken::Watch life)
{
    auto reading = m_numbers._relayToken();
    const std::optional<QString> token = co_await std::move(reading);
    life.check();
    if (!token || !m_hooks.connectedMode())
        co_return tx(u"Not connected — your contacts are linked once Velkani is."_s);
    const AddressBookBridge& bridge = AddressBookBridge::instance();
    if (!bridge.mayReadContacts()) {
        // Stays set until _abPublish gets a status other than no_permission from the bridge.
        m_noPermission = true;
        m_hooks.notify();
        co_return tx(u"Velkani can no longer read your contacts — allow it in system settings."_s);
    }
    try {
        const QString region = m_numbers.discoveryRegion();
        std::map<QString, QString> book; // number -> the name of the first entry that has it
        for (const AbEntry& entry : bridge.entries()) {
            for (const QString& phone : entry.phones) {
                // Normalizing with the region lets different spellings of a number share one key.
                // With Ann and then Bob on the same number, emplace leaves Ann in place; a phone
                // that gives no number is skipped.
                if (const std::optional<QString> number = Discovery::normalize(phone, region))
                    book.emplace(*number, entry.name.trimmed());
            }
        }
        QSet<QString> numbers;
        QStringList bookNumbers;
        for (const auto& [number, name] : book) {
            numbers.insert(number);
            bookNumbers.push_back(number);
        }
        const int gone = m_links.retainNumbers(numbers);
        auto asking = m_numbers._api().key(*token);
        const std::optional<DiscoveryKey> key = co_await std::move(asking);
        life.check();
        if (!key)
            co_return tx(u"Could not reach the relay — Velkani tries again later."_s);
        // Comes before needTokens, so that the list of numbers to derive is drawn up under the key
        // just fetched.
        m_links.useKey(AddressBookLinks::keyFingerprint(key->n));
        const QStringList need = m_links.needTokens(bookNumbers, kTokensPerMatch);
        auto deriving = deriveTokens(need, *token);
        // A spent allowance does not end the match: numbers that have their keys are still looked
        // up below, and only the log and the final sentence differ.
        const bool budgetOut = co_await std::move(deriving);
        std::map<QString, QString> boxByTag;
        // The callback writes into this frame's map, so the walk must be finished before the map
        // is read. A tag met twice keeps its last box.
        auto walking = m_numbers._api().walkBeacons(
            *token, [&boxByTag](const QString& tag, const QString& box) { boxByTag[tag] = box; });
        co_await std::move(walking);
        life.check();
        const std::optional<QString> own = m_hooks.accountId();
        int found = 0;
        for (const auto& [number, name] : book) {
            const auto tag = m_links.tags.find(number);
            const auto keyText = m_links.boxKeys.find(number);
            // Without a tag or box key nothing could be looked up, so an existing link is left
            // alone. A number that was looked up and gave no account loses its link below.
            if (tag == m_links.tags.end() || keyText == m_links.boxKeys.end())
                continue;
            const auto boxText = boxByTag.find(tag->second);
            const std::optional<Secret<32>> boxKey = Discovery::keyOf(keyText->second);
            const std::optional<QByteArray> bytes
                = boxText != boxByTag.end() ? Discovery::unb64(boxText->second) : std::nullopt;
            const std::optional<Box3> box = bytes && boxKey ? Discovery::openBox3(*boxKey, *bytes) : std::nullopt;
            const std::optional<QString> account = box ? _knownAccountIn(*box) : std::nullopt;
            // The user's own account counts as no match, so a book entry for oneself gets no link.
            if (account && account != own) {
                m_links.record(number, *account, name);
                ++found;
            } else {
                m_links.links.erase(number);
            }
        }
        m_links.matchedAt = Clock::instance().nowMs();
        auto saving = _abSave();
        co_await std::move(saving);
        life.check();
        Json data { { "n", book.size() }, { "new", need.size() }, { "found", found }, { "gone", gone } };
        if (budgetOut)
            data["budget"] = true;
        logBook(u"rematch", std::move(data));
        // Cleared so that the publish below does not stop at its signature check, even when the
        // rows came out the same.
        m_lastSig.clear();
        auto publishing = _abPublish();
        co_await std::move(publishing);
        if (budgetOut)
            co_return tx(u"Today’s lookup allowance ran out — the rest of your contacts are linked tomorrow."_s);
        co_return std::nullopt;
    } catch (const StateGone&) {
        // Handed on to the caller, so that the end of the state is not reported as a failed match.
        throw;
    } catch (const std::exception& error) {
        logBook(u"rematch_fail", Json { { "why", EventLog::errorType(error) } });
        co_return tx(u"Could not finish linking your contacts — Velkani tries again later."_s);
    }
}

QCoro::Task<> AddressBookLinking::_abPublish()
{
    if (!live() || m_hooks.duressActive())
        co_return;
    const LifeToken::Watch life = m_life.watch();
    const QStringList chats = m_hooks.chatAccounts();
    // With rows published and no chats at all, nothing is pruned or written; the links and the
    // system's rows stay as they are.
    if (chats.isEmpty() && !m_links.published.isEmpty()) {
        logBook(u"publish_held", Json { { "why", "empty_list" } });
        co_return;
    }
    const QStringList publishableList = m_hooks.publishableAccounts();
    const QSet<QString> publishable(publishableList.begin(), publishableList.end());
    // Taken before the pruning, so that the end of this method can tell whether the published set
    // changed in size.
    const qsizetype publishedBefore = m_links.published.size();
    if (m_links.pruneGone([&publishable](const QString& account) { return !publishable.contains(account); }))
        logBook(u"pruned");
    const std::vector<AbRow> rows
        = m_links.rowsFor([&publishable](const QString& account) { return publishable.contains(account); });
    const QString signature = AddressBookLinks::signature(rows);
    if (signature == m_lastSig)
        co_return;
    // Set before the first wait, so that another publish with the same rows, started during the
    // save, stops at the check above.
    m_lastSig = signature;
    auto saving = _abSave();
    co_await std::move(saving);
    life.check();
    // The shutdown may have come while the save was waiting; the system's contacts are then left
    // untouched.
    if (m_shut)
        co_return;
    Json list = Json::array();
    for (const AbRow& row : rows)
        list.push_back(Json { { "number", row.number }, { "name", row.name }, { "linked", row.linked } });
    const Json answer = AddressBookBridge::instance().setRows(list);
    // An answer without a text status counts as an error, which below means neither a removed
    // account nor a missing permission.
    const QString status = answer.contains("status") && answer["status"].is_string()
        ? qstr(answer["status"].get<std::string>())
        : u"error"_s;
    Json data { { "n", rows.size() }, { "s", status } };
    for (const char* key : { "written", "removed" })
        if (answer.contains(key))
            data[key == std::string_view("written") ? "w" : "d"] = answer[key];
    logBook(u"rows", std::move(data));
    if (status == u"account_removed") {
        // Switching off notifies the screens itself, so the comparison below is not needed on this
        // way out.
        auto switching = setAddressBookOn(false, status);
        co_await std::move(switching);
        co_return;
    }
    const bool noPermission = status == u"no_permission";
    // The screens hear only of a change: three published before and after, with the same
    // permission, stays silent.
    if (noPermission != m_noPermission || publishedBefore != m_links.published.size()) {
        m_noPermission = noPermission;
        m_hooks.notify();
    }
}

void AddressBookLinking::_abOnNativeOpen(const QString& kind, const QString& number)
{
    // Parked first in every case; the drain below serves it in this same call unless something
    // holds it back.
    m_parked.push_back(Parked { kind, number, Clock::instance().nowMs() });
    logBook(u"open_req", Json { { "a", kind } });
    _abDrainParked();
}

void AddressBookLinking::_abDrainParked()
{
    if (m_parked.empty() || !m_ready || m_shut || m_hooks.locked())
        return;
    const QStringList publishableList = m_hooks.publishableAccounts();
    const QSet<QString> publishable(publishableList.begin(), publishableList.end());
    const QString region = m_numbers.discoveryRegion();
    // The member is emptied before the loop, so a request that arrives through one of the hooks is
    // parked anew instead of changing the list being walked.
    for (const Parked& request : std::exchange(m_parked, {})) {
        const std::optional<QString> account = m_on ? m_links.accountForPublishable(request.number, region,
                                                   [&publishable](const QString& a) { return publishable.contains(a); })
                                                    : std::nullopt;
        if (!account) {
            logBook(u"open_unknown", Json { { "a", request.kind } });
            m_hooks.showChats();
            continue;
        }
        m_hooks.openChat(*account);
        logBook(u"open_chat", Json { { "to", EventLog::shortId(*account) } });
        // The chat is opened first, and any kind but a message then starts a call, with the flag
        // set only for video.
        if (request.kind != u"message")
            m_hooks.startCall(*account, request.kind == u"video");
    }
    m_hooks.notify();
}

QCoro::Task<> AddressBookLinking::_abMaybeOffer()
{
    if (m_offerSettled)
        co_return;
    const LifeToken::Watch life = m_life.watch();
    try {
        const auto store = m_hooks.settings;
        auto readingOn = store->readAbOnRaw();
        const std::optional<QString> answered = co_await std::move(readingOn);
        auto readingOffered = store->readAbOffered();
        const bool offered = co_await std::move(readingOffered);
        life.check();
        // Either stored answer settles the matter, and later calls return at once. With neither,
        // or after a failed read, the next call reads the store again.
        if (answered || offered)
            m_offerSettled = true;
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception&) {
    }
}

} // namespace velkani
