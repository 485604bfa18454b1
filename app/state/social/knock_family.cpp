/*
 * Takes a delivered knock through its stages and keeps the records this needs. _onKnock loads the
 * records, skips repeats, opens the text and tests its time, then lets _checkKnock decide; an "ok"
 * is passed on to _acceptKnock from there, while a "hold" comes back to be stored.
 * _knockAnswerName serves the other direction, matching an account that answered to a knock sent
 * earlier. The three lists are loaded once before use and pruned at each save, where new records
 * sit at the end.
 */
#include "app/state/social/knock_family.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/secure_store.h"
#include "app/social/discovery/discovery.h"
#include "app/social/discovery/discovery_api.h"
#include "app/state/common/relay_url.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/state/social/findable_numbers.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

const QString kDefaultGreeting = u"Hey I am on Velkani"_s;
const QString kSomeoneYouKnow = u"Someone you know"_s;

void logKnock(QStringView action)
{
    logState(u"discovery"_s, action);
}

// The payload comes from another account, so a missing member or one of another type gives none
// instead of an exception from get.
std::optional<QString> knockText(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return qstr(it->get<std::string>());
}

// The box texts of every beacon under `tag`; none when the list cannot be walked.
QCoro::Task<std::optional<QStringList>> boxesUnder(DiscoveryApi api, QString token, QString tag)
{
    // The walk's callback refers to this local and to `tag`; both live in the coroutine frame,
    // which lasts until the walk has been awaited.
    QStringList boxes;
    try {
        auto walking = api.walkBeacons(token, [&boxes, &tag](const QString& rowTag, const QString& box) {
            if (rowTag == tag)
                boxes.push_back(box);
        });
        co_await std::move(walking);
    } catch (const std::exception&) {
        // None is kept apart from an empty list, so a failed walk does not look like a tag without
        // beacons.
        co_return std::nullopt;
    }
    std::optional<QStringList> found = boxes;
    co_return found;
}

// A record without a numeric time counts as 0 and so falls to the age limit at the next save.
qint64 atOf(const Json& record)
{
    const auto it = record.find("at");
    return it != record.end() && it->is_number() ? qint64(it->get<double>()) : 0;
}

// Drops from the front, where the oldest entries are: 203 entries with a cap of 200 lose the first
// 3.
template <typename List> void keepNewest(List& list, size_t cap)
{
    if (size_t(list.size()) > cap)
        list.erase(list.begin(), list.begin() + qsizetype(size_t(list.size()) - cap));
}

} // namespace

KnockFamily::KnockFamily(DiscoveryHooks hooks, FindableNumbers& numbers) : m_hooks(std::move(hooks)), m_numbers(numbers)
{
}

QCoro::Task<> KnockFamily::_onKnock(QString text)
{
    const VelkaniIdentity* identity = m_hooks.identity();
    if (!identity)
        co_return;
    const LifeToken::Watch life = m_life.watch();
    auto loading = _knocksLoad();
    co_await std::move(loading);
    life.check();
    const QString id = Discovery::knockId(text);
    if (m_seen.contains(id))
        co_return;
    // Marked before the check, so a second delivery during it is ignored.
    m_seen.push_back(id);
    // Fetched again because the identity may have changed while the records were loading.
    identity = m_hooks.identity();
    const std::optional<Json> payload = identity ? Discovery::openKnock(identity->knockKeyPair(), text) : std::nullopt;
    if (!payload) {
        logKnock(u"knock_bad");
    } else {
        const qint64 now = Clock::instance().nowMs();
        const qint64 ts = (*payload)["ts"].get<qint64>();
        // Both bounds are inclusive. A knock 13 days old passes and one 15 days old is stale; one
        // stamped 30 minutes ahead passes, one 2 hours ahead does not.
        if (ts < now - kStaleBackMs || ts > now + kAheadMs) {
            logKnock(u"knock_stale");
        } else {
            auto checking = _checkKnock(*payload);
            const QString verdict = co_await std::move(checking);
            life.check();
            if (verdict == u"hold") {
                // The sealed text is kept, not the opened payload. "at" is the time of arrival
                // rather than the sender's "ts", and the 14 days of keeping count from it.
                m_held.push_back(Json { { "w", text }, { "at", now } });
                logKnock(u"knock_held");
            }
        }
    }
    // Reached for bad, stale and dropped knocks too, so their ids are remembered as seen. The task
    // starts at once and is not awaited; the lists are pruned and copied before it first suspends.
    auto saving = _knocksSave();
    Q_UNUSED(saving);
}

QCoro::Task<QString> KnockFamily::_checkKnock(Json payload)
{
    const LifeToken::Watch life = m_life.watch();
    const QString sender = knockText(payload, "a").value_or(QString());
    // Decided without asking the relay: the own account, an id that could
    // never be answered, a blocked sender, or one already in the contacts.
    if (!RelayUrl::isValidAccountId(sender) || sender == m_hooks.accountId() || m_hooks.isBlocked(sender)
        || m_hooks.knownContact(sender))
        co_return u"drop"_s;
    // The cached boxes and tags handed to checkKnock below come from this load, so it has to
    // finish first.
    auto loading = m_numbers._discCacheLoad();
    co_await std::move(loading);
    auto reading = m_numbers._relayToken();
    const std::optional<QString> token = co_await std::move(reading);
    life.check();
    const VelkaniIdentity* identity = m_hooks.identity();
    // Without a token or an identity nothing can be decided, so the knock is held rather than
    // dropped.
    if (!token || !identity)
        co_return u"hold"_s;
    const DiscoveryApi api = m_numbers._api();
    const QString relayToken = *token;
    // Captures copies, so the lookup does not depend on these locals when it is called during the
    // check.
    Discovery::BoxLookup lookup = [api, relayToken](QString tag) { return boxesUnder(api, relayToken, tag); };
    // A named local because checkKnock receives its address and must find it valid across the
    // await.
    const X25519KeyPair knockPair = identity->knockKeyPair();
    const DiscoveryTokenCache& cache = m_numbers.discCache();
    auto checking = Discovery::checkKnock(payload, cache.boxes(), lookup, false, &knockPair, cache.tags());
    const KnockCheck check = co_await std::move(checking);
    life.check();
    // A "hold" passes without a log line here, since _onKnock logs and stores it.
    if (check.verdict == u"ok")
        _acceptKnock(sender, payload, _bookNameFor(*check.number));
    else if (check.verdict == u"drop")
        logKnock(u"knock_not_mutual");
    co_return check.verdict;
}

void KnockFamily::_acceptKnock(const QString& account, const Json& payload, const QString& name)
{
    const std::optional<QString> preAuth = knockText(payload, "pa");
    const std::optional<QString> said = knockText(payload, "h");
    // A greeting of blanks alone is replaced by the default; any other is kept untrimmed and cut
    // to 200 characters.
    QString greeting = said && !said->trimmed().isEmpty() ? *said : kDefaultGreeting;
    greeting.truncate(kGreetingChars);
    m_hooks.acceptKnock(account, greeting, name, preAuth && !preAuth->isEmpty() ? preAuth : std::nullopt);
    logKnock(u"knock_ok");
}

QString KnockFamily::_bookNameFor(const QString& number) const
{
    return m_hooks.bookName(number).value_or(kSomeoneYouKnow);
}

QCoro::Task<std::optional<QString>> KnockFamily::_knockAnswerName(QString account)
{
    const LifeToken::Watch life = m_life.watch();
    auto loading = _knocksLoad();
    co_await std::move(loading);
    life.check();
    // A record is recognised by its commitment: the stored salt and the answering account are
    // hashed again and compared with "commit" in base64. Records lacking either member are passed
    // over.
    for (auto it = m_out.begin(); it != m_out.end(); ++it) {
        const std::optional<QByteArray> salt = Discovery::unb64(knockText(*it, "salt").value_or(QString()));
        const std::optional<QString> commit = knockText(*it, "commit");
        if (!salt || !commit || Discovery::b64(ByteView(Discovery::commitOf(bytesOf(*salt), account))) != *commit)
            continue;
        // Read before the erase, which invalidates the iterator. A matching record without a name
        // is used up as well, though the result is then none.
        std::optional<QString> name = knockText(*it, "name");
        m_out.erase(it);
        auto saving = _knocksSave();
        Q_UNUSED(saving);
        co_return name;
    }
    co_return std::nullopt;
}

QCoro::Task<> KnockFamily::_knocksLoad()
{
    if (m_loaded)
        co_return;
    // Set before the read suspends, so an overlapping call cannot append the stored records a
    // second time.
    m_loaded = true;
    const LifeToken::Watch life = m_life.watch();
    try {
        auto reading = m_hooks.settings->readKnocks();
        const std::optional<QString> text = co_await std::move(reading);
        life.check();
        // With nothing stored, an empty object is parsed and the lists stay empty.
        const Json records = parseJson(text.value_or(u"{}"_s).toUtf8());
        for (const char* list : { "out", "held" }) {
            if (!records.contains(list) || !records[list].is_array())
                continue;
            for (const Json& entry : records[list])
                if (entry.is_object())
                    (list == std::string_view("out") ? m_out : m_held).push_back(entry);
        }
        if (records.contains("seen") && records["seen"].is_array())
            for (const Json& entry : records["seen"])
                if (entry.is_string())
                    m_seen.push_back(qstr(entry.get<std::string>()));
    } catch (const StateGone&) {
        // Rethrown ahead of the general handler, which would swallow it and let the caller go on
        // with a state that has gone. Other failures leave the lists as far as they were filled.
        throw;
    } catch (const std::exception&) {
    }
}

QCoro::Task<> KnockFamily::_knocksSave()
{
    const qint64 now = Clock::instance().nowMs();
    // A sent record exactly 28 days old already goes. Seen ids carry no time, so their number
    // alone limits them.
    std::erase_if(m_out, [now](const Json& record) { return atOf(record) <= now - kOutKeptMs; });
    std::erase_if(m_held, [now](const Json& record) { return atOf(record) <= now - kHeldKeptMs; });
    keepNewest(m_out, kOutCap);
    keepNewest(m_held, kHeldCap);
    keepNewest(m_seen, kSeenCap);
    Json seen = Json::array();
    for (const QString& id : m_seen)
        seen.push_back(id);
    // The text is built in full before the await, so changes made while the store writes wait for
    // the next save.
    const Json records { { "out", m_out }, { "held", m_held }, { "seen", seen } };
    auto saving = saveQuietly(m_hooks.settings->saveKnocks(qstr(records.dump())));
    co_await std::move(saving);
}

} // namespace velkani
