#include "app/state/sessions/peer_sessions.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/message_store.h"
#include "app/diag/event_log.h"
#include "app/state/common/state_log.h"
#include "app/state/sessions/peer_devices.h"
#include "app/state/sessions/peer_keys.h"
#include "app/state/sessions/session_queue.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

const QString kArchiveSuffix = u"#prev"_s;

RatchetSession copyOf(const RatchetSession& session)
{
    return RatchetSession::fromJson(session.toJson());
}

} // namespace

PeerSessions::PeerSessions(const PeerContext& context, PeerKeys& keys, PeerDevices& devices, SessionQueue& queue,
    std::function<MessageStore*()> store)
    : m_context(context), m_keys(keys), m_devices(devices), m_queue(queue), m_store(std::move(store))
{
}

QString PeerSessions::deviceSessionName(const QString& account, const QString& device)
{
    return account + u'|' + device;
}

bool PeerSessions::storeOpen() const
{
    const MessageStore* store = m_store();
    return store && store->isOpen();
}

std::optional<qint64> PeerSessions::startedAt(const QString& name) const
{
    const auto it = m_startedAt.find(name);
    return it == m_startedAt.end() ? std::nullopt : std::optional<qint64>(it->second);
}

void PeerSessions::markStarted(const QString& name)
{
    m_startedAt[name] = Clock::instance().nowMs();
}

void PeerSessions::forget()
{
    m_cache.clear();
    m_archived.clear();
    if (forgetStampKeys)
        forgetStampKeys();
}

QCoro::Task<std::optional<QString>> PeerSessions::ratchetEncrypt(QString account, QByteArray payload)
{
    std::function<QCoro::Task<std::optional<QString>>()> operation
        = [this, account, payload] { return encryptLocked(account, payload); };
    auto queued = m_queue.run(account, std::move(operation));
    co_return co_await std::move(queued);
}

QCoro::Task<std::optional<QString>> PeerSessions::ratchetEncryptToDevice(
    QString account, QString device, PublicKey32 identityKey, PublicKey32 signedPrekey, QByteArray payload)
{
    std::function<QCoro::Task<std::optional<QString>>()> operation
        = [this, account, device, identityKey, signedPrekey, payload] {
              return encryptToDeviceLocked(account, device, identityKey, signedPrekey, payload);
          };
    auto queued = m_queue.run(deviceSessionName(account, device), std::move(operation));
    co_return co_await std::move(queued);
}

QCoro::Task<QByteArray> PeerSessions::stamped(QByteArray payload, QString recipient)
{
    if (!stamp)
        co_return payload;
    auto stamping = stamp(std::move(payload), std::move(recipient));
    co_return co_await std::move(stamping);
}

QCoro::Task<std::optional<QString>> PeerSessions::encryptLocked(QString account, QByteArray payload)
{
    if (!m_context.identity() || !storeOpen())
        co_return std::nullopt;
    const LifeToken::Watch life = m_life.watch();
    auto stamping = stamped(payload, account);
    const QByteArray stampedPayload = co_await std::move(stamping);
    life.check();
    auto loading = session(account);
    std::shared_ptr<RatchetSession> current = co_await std::move(loading);
    life.check();
    if (current) {
        std::optional<RatchetSession> upgraded;
        auto due = m_devices.pqUpgradeDue(account, account, current->postQuantum());
        const bool upgradeDue = co_await std::move(due);
        life.check();
        if (upgradeDue) {
            auto starting = m_devices.initiateAccountSession(account, true);
            upgraded = co_await std::move(starting);
            life.check();
            if (upgraded && !upgraded->postQuantum())
                upgraded.reset();
        }
        const bool upgrading = upgraded.has_value();
        auto encrypting = encryptAndKeep(
            account, upgrading ? std::move(*upgraded) : copyOf(*current), stampedPayload, std::nullopt);
        std::optional<QString> envelope = co_await std::move(encrypting);
        life.check();
        if (envelope && upgrading) {
            auto archiving = archiveSession(account, current);
            co_await std::move(archiving);
            life.check();
            logState(u"crypto", u"pq_upgraded", Json { { "peer", account } });
        }
        co_return envelope;
    }
    auto starting = m_devices.initiateAccountSession(account);
    std::optional<RatchetSession> fresh = co_await std::move(starting);
    life.check();
    if (!fresh)
        co_return std::nullopt;
    auto encrypting = encryptAndKeep(account, std::move(*fresh), stampedPayload, std::nullopt);
    co_return co_await std::move(encrypting);
}

QCoro::Task<std::optional<QString>> PeerSessions::encryptToDeviceLocked(
    QString account, QString device, PublicKey32 identityKey, PublicKey32 signedPrekey, QByteArray payload)
{
    if (!m_context.identity() || !storeOpen())
        co_return std::nullopt;
    const LifeToken::Watch life = m_life.watch();
    const QString name = deviceSessionName(account, device);
    auto stamping = stamped(payload, account);
    const QByteArray stampedPayload = co_await std::move(stamping);
    life.check();
    RatchetSession::InitiateOptions options;
    options.deviceSpk = true;
    auto loading = session(name);
    std::shared_ptr<RatchetSession> current = co_await std::move(loading);
    life.check();
    if (current) {
        const std::optional<PeerPq> pq = m_keys.pqPrekey(account);
        bool due = false;
        if (pq) {
            auto checking = m_devices.pqUpgradeDue(name, account, current->postQuantum(), device);
            due = co_await std::move(checking);
            life.check();
        }
        std::optional<RatchetSession> upgraded;
        // Read again after the waits: a lock meanwhile took the identity.
        const VelkaniIdentity* identity = m_context.identity();
        if (due && identity) {
            try {
                auto starting = RatchetSession::initiate(*identity, identityKey, pq, signedPrekey, options);
                upgraded.emplace(co_await std::move(starting));
            } catch (const std::exception&) {
                upgraded.reset(); // the old session stays in use
            }
            life.check();
            if (upgraded && !upgraded->postQuantum())
                upgraded.reset();
        }
        const bool upgrading = upgraded.has_value();
        auto encrypting = encryptAndKeep(
            name, upgrading ? std::move(*upgraded) : copyOf(*current), stampedPayload, m_context.ownDeviceId());
        std::optional<QString> envelope = co_await std::move(encrypting);
        life.check();
        if (envelope && upgrading) {
            auto archiving = archiveSession(name, current);
            co_await std::move(archiving);
            life.check();
            markStarted(name);
            logState(u"crypto", u"pq_upgraded", Json { { "peer", account }, { "dev", "set" } });
        }
        co_return envelope;
    }
    std::optional<PeerPq> pq = m_keys.pqPrekey(account);
    if (!pq) {
        auto holding = m_keys.pqPinHolds(account);
        const bool pinHolds = co_await std::move(holding);
        life.check();
        if (pinHolds) {
            try {
                auto fetching = m_context.fetchBundle(account);
                const Json bundle = co_await std::move(fetching);
                life.check();
                auto learningSigning
                    = m_keys.learnSigningKey(account, relay_call::textOf(bundle, "signing_key").value_or(QString()));
                co_await std::move(learningSigning);
                life.check();
                auto learning = m_keys.learnPq(account, bundle);
                pq = co_await std::move(learning);
                life.check();
            } catch (const StateGone&) {
                throw;
            } catch (const std::exception&) {
                co_return std::nullopt;
            }
            if (!pq) {
                m_keys.refusePqDowngrade(account);
                co_return std::nullopt;
            }
        }
    }
    const VelkaniIdentity* identity = m_context.identity();
    if (!identity)
        co_return std::nullopt;
    std::optional<RatchetSession> fresh;
    try {
        auto starting = RatchetSession::initiate(*identity, identityKey, pq, signedPrekey, options);
        fresh.emplace(co_await std::move(starting));
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    life.check();
    auto encrypting = encryptAndKeep(name, std::move(*fresh), stampedPayload, m_context.ownDeviceId());
    std::optional<QString> envelope = co_await std::move(encrypting);
    life.check();
    if (envelope)
        markStarted(name);
    co_return envelope;
}

QCoro::Task<std::optional<QString>> PeerSessions::encryptAndKeep(
    QString name, RatchetSession working, QByteArray stampedPayload, std::optional<QString> sdev)
{
    const LifeToken::Watch life = m_life.watch();
    auto encrypting = working.encrypt(stampedPayload, sdev);
    const QString envelope = co_await std::move(encrypting);
    life.check();
    auto storing = persistSession(name, working);
    const bool stored = co_await std::move(storing);
    life.check();
    if (!stored)
        co_return std::nullopt;
    m_cache[name] = std::make_shared<RatchetSession>(std::move(working));
    co_return envelope;
}

QCoro::Task<std::shared_ptr<RatchetSession>> PeerSessions::session(QString name)
{
    if (const auto cached = m_cache.find(name); cached != m_cache.end()) {
        // A named copy: GCC 12 moves out of the map for `co_return cached->second;`.
        std::shared_ptr<RatchetSession> found = cached->second;
        co_return found;
    }
    const LifeToken::Watch life = m_life.watch();
    auto loading = loadRow(name);
    std::shared_ptr<RatchetSession> restored = co_await std::move(loading);
    life.check();
    if (restored)
        m_cache[name] = restored;
    co_return restored;
}

QCoro::Task<std::shared_ptr<RatchetSession>> PeerSessions::loadRow(QString row)
{
    MessageStore* store = m_store();
    if (!store)
        co_return std::shared_ptr<RatchetSession>();
    auto loading = store->loadSession(row);
    const std::optional<QString> state = co_await std::move(loading);
    if (!state)
        co_return std::shared_ptr<RatchetSession>();
    try {
        co_return std::make_shared<RatchetSession>(RatchetSession::fromJson(parseJsonOrThrow(*state)));
    } catch (const std::exception&) {
        // A row that does not decode counts as none: a new session replaces it.
        co_return std::shared_ptr<RatchetSession>();
    }
}

void PeerSessions::keep(const QString& name, RatchetSession session)
{
    m_cache[name] = std::make_shared<RatchetSession>(std::move(session));
}

QCoro::Task<> PeerSessions::drop(QString name)
{
    m_cache.erase(name);
    co_await deleteRow(name);
}

QCoro::Task<std::shared_ptr<RatchetSession>> PeerSessions::previous(QString name)
{
    if (const auto kept = m_archived.find(name); kept != m_archived.end()) {
        std::shared_ptr<RatchetSession> found = kept->second; // named, as in session()
        co_return found;
    }
    const LifeToken::Watch life = m_life.watch();
    auto loading = loadRow(name + kArchiveSuffix);
    std::shared_ptr<RatchetSession> restored = co_await std::move(loading);
    life.check();
    if (restored)
        m_archived[name] = restored;
    co_return restored;
}

QCoro::Task<bool> PeerSessions::keepPrevious(QString name, RatchetSession session)
{
    const LifeToken::Watch life = m_life.watch();
    auto storing = persistSession(name + kArchiveSuffix, session);
    const bool stored = co_await std::move(storing);
    life.check();
    if (!stored)
        co_return false;
    m_archived[name] = std::make_shared<RatchetSession>(std::move(session));
    co_return true;
}

QCoro::Task<> PeerSessions::dropPrevious(QString name)
{
    const LifeToken::Watch life = m_life.watch();
    auto finding = previous(name);
    const std::shared_ptr<RatchetSession> found = co_await std::move(finding);
    life.check();
    if (!found)
        co_return;
    m_archived.erase(name);
    co_await deleteRow(name + kArchiveSuffix);
}

QCoro::Task<> PeerSessions::forgetPrevious(QString name)
{
    m_archived.erase(name);
    co_await deleteRow(name + kArchiveSuffix);
}

std::vector<std::shared_ptr<const RatchetSession>> PeerSessions::loadedOf(const QString& account) const
{
    std::vector<std::shared_ptr<const RatchetSession>> out;
    const QString devicePrefix = account + u'|';
    for (const auto& [name, session] : m_cache) {
        if (name == account || name.startsWith(devicePrefix))
            out.push_back(session);
    }
    return out;
}

QCoro::Task<> PeerSessions::deleteRow(QString name)
{
    MessageStore* store = m_store();
    if (!store)
        co_return;
    try {
        auto deleting = store->deleteSession(name);
        co_await std::move(deleting);
    } catch (const std::exception& error) {
        logState(u"error", u"session_delete_fail", Json { { "err", EventLog::ownErrText(error) } });
    }
}

QCoro::Task<bool> PeerSessions::persistSession(QString name, const RatchetSession& session)
{
    MessageStore* store = m_store();
    if (!store || !store->isOpen())
        co_return false;
    const QString state = qstr(session.toJson().dump());
    try {
        auto saving = store->saveSession(name, state);
        co_await std::move(saving);
    } catch (const std::exception& error) {
        logState(u"error", u"session_save_fail", Json { { "err", EventLog::ownErrText(error) } });
        co_return false;
    }
    co_return true;
}

QCoro::Task<> PeerSessions::archiveSession(QString name, std::shared_ptr<RatchetSession> session)
{
    m_archived[name] = session;
    co_await persistSession(name + kArchiveSuffix, *session);
}

} // namespace velkani
