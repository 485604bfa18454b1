/*
 * Joins this installation to an account held on another device. beginDeviceLink makes or resumes a
 * request and gives its QR text; pollDeviceLink then has to be called repeatedly, as each poll
 * asks the relay once. When the sealed answer is there, the poll opens it, may take over the relay
 * address, saves the linked and connected marks, restores the account from the phrase and last
 * stores the handle. Request, status and the running poll are members shared by these steps, and a
 * LifeToken watch tells a resumed step whether the object still exists.
 */
#include "app/state/account/device_link.h"

#include "app/crypto/media/device_seals.h"
#include "app/crypto/primitives/random.h"
#include "app/data/link_request.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_api.h"
#include "app/net/transport/deployment.h"
#include "app/state/account/phrase_restore.h"
#include "app/state/common/relay_url.h"

#include <QStringDecoder>
#include <QUrl>

#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Parts the request id from the seed in the stored session. The id is Base64Url text, which
// contains neither "|" nor ":", so the first match is the true boundary.
constexpr QStringView kVersionMark = u"|v2:";
constexpr int kTagLength = 6;
// 24 bytes are 192 random bits and give exactly 32 Base64Url characters (24 / 3 * 4).
constexpr int kRidBytes = 24;
// Polls logged: the first and every tenth.
constexpr int kPollLogEvery = 10;

} // namespace

DeviceLink::DeviceLink(std::shared_ptr<SecureStore> store, OnboardingHooks hooks, PhraseRestore& restore)
    : m_store(std::move(store)), m_hooks(std::move(hooks)), m_restore(restore)
{
}

QString DeviceLink::_ridFp(const QString& rid)
{
    return rid.left(kTagLength);
}

void DeviceLink::log(const QString& action, Json data) const
{
    m_hooks.log(u"device"_s, action, data);
}

// Carries the public key only; the seed stays here. A resumed request gives the same text as long
// as the relay address is unchanged.
QString DeviceLink::qrText() const
{
    const Json qr { { "t", "velkani-link" }, { "v", 2 }, { "rid", m_rid.toStdString() }, { "pk", m_pub.toStdString() },
        { "r", m_hooks.relayBaseUrl().toStdString() } };
    return QString::fromStdString(qr.dump());
}

// Sets id and keys together and starts count, tag and status afresh, so nothing shown still
// belongs to an earlier request. Saving is left to the caller.
void DeviceLink::adopt(QString rid, QString seed, QString pub)
{
    m_rid = std::move(rid);
    m_seed = std::move(seed);
    m_pub = std::move(pub);
    m_polls = 0;
    // Taken from m_rid, as rid has been moved from.
    m_tag = _ridFp(m_rid);
    m_status.reset();
}

QCoro::Task<QString> DeviceLink::beginDeviceLink(bool fresh)
{
    const LifeToken::Watch life = m_life.watch();
    // The coroutine's own share keeps the store alive through an awaited call even when this
    // object goes.
    const std::shared_ptr<SecureStore> store = m_store;
    if (!fresh) {
        auto reading = store->readLinkSession();
        const std::optional<QString> stored = co_await std::move(reading);
        life.check();
        // A mark at 0 would mean an empty id, so it is refused like a missing one. Example:
        // "abc|v2:XYZ" has its mark at 3, so the id is "abc" and the seed starts at 3 + 4 = 7.
        const qsizetype mark = stored ? stored->indexOf(kVersionMark) : -1;
        if (mark > 0) {
            const QString seed = stored->mid(mark + kVersionMark.size());
            try {
                // The public key is not stored but derived from the seed. Doing so before adopt
                // also tests the seed while the members are still untouched.
                QString pub = LinkSeal::publicOf(seed);
                adopt(stored->left(mark), seed, std::move(pub));
                log(u"link_resume"_s, Json { { "rid", m_tag } });
                co_return qrText();
            } catch (const std::exception&) {
                // A stored seed that is no key: a new request replaces it.
            }
        }
    }
    const QString rid = QString::fromLatin1(
        randomBytes(kRidBytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const LinkKeyPair pair = LinkSeal::newKeyPair();
    adopt(rid, pair.seedB64, pair.pubB64);
    // The QR text is handed out only after the saving, so a request that is shown can be resumed.
    auto saving = store->saveLinkSession(m_rid + kVersionMark.toString() + m_seed);
    co_await std::move(saving);
    life.check();
    log(u"link_begin"_s, Json { { "rid", m_tag }, { "v", 2 } });
    co_return qrText();
}

std::optional<QString> DeviceLink::linkCode() const
{
    if (m_rid.isEmpty() || m_pub.isEmpty())
        return std::nullopt;
    return LinkRequest::codeFor(m_rid, m_pub);
}

// Forgets the request in memory only: the stored session stays and can be resumed. The next poll
// finds no id and returns false, while one already running goes on with its copies.
void DeviceLink::cancelDeviceLink()
{
    m_rid.clear();
    m_pub.clear();
    m_seed.clear();
}

QCoro::Task<bool> DeviceLink::pollDeviceLink()
{
    if (m_running) {
        // A copy, since m_running is reset when the poll ends. No result counts as not linked.
        const OneShot<bool> running = *m_running;
        const std::optional<bool> linked = co_await running.wait();
        co_return linked.value_or(false);
    }
    const LifeToken::Watch life = m_life.watch();
    OneShot<bool> running;
    m_running = running;
    try {
        auto polling = poll();
        const bool linked = co_await std::move(polling);
        running.complete(linked);
        // Asked with gone() and not check(), so that the result still reaches the caller; only the
        // member is left alone when the object no longer exists.
        if (!life.gone())
            m_running.reset();
        co_return linked;
    } catch (...) {
        running.fail(std::current_exception());
        if (!life.gone())
            m_running.reset();
        throw;
    }
}

QCoro::Task<bool> DeviceLink::poll()
{
    if (m_rid.isEmpty() || m_seed.isEmpty())
        co_return false;
    const LifeToken::Watch life = m_life.watch();
    // Copies, because a cancel or a new request may change the members while the relay answers,
    // and the blob must be opened with the seed that belongs to its id.
    const QString rid = m_rid;
    const QString seed = m_seed;
    ++m_polls;
    if (m_polls == 1 || m_polls % kPollLogEvery == 0)
        log(u"link_poll"_s, Json { { "rid", m_tag }, { "n", m_polls } });
    std::optional<QString> blob;
    try {
        auto taking = RelayApi(m_hooks.relayBaseUrl()).takeProvision(rid);
        blob = co_await std::move(taking);
    } catch (const std::exception& error) {
        // Comes before any member is touched. The failure is not final: the caller gets false and
        // may poll again.
        life.check();
        m_status = kUnreachable.toString();
        log(u"link_poll_err"_s, Json { { "err", EventLog::ownErrText(error) } });
        m_hooks.notify();
        co_return false;
    }
    life.check();
    if (!blob) {
        m_status = kWaiting.toString();
        co_return false;
    }
    log(u"link_received"_s, Json { { "rid", m_tag } });
    m_status = kReceived.toString();
    m_hooks.notify();

    QByteArray opened;
    try {
        // With this option a bad character yields an empty array, so the next test refuses broken
        // and empty input alike.
        const QByteArray bytes = QByteArray::fromBase64(blob->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (bytes.isEmpty())
            throw std::runtime_error("not base64");
        opened = LinkSeal::open(bytes, seed, rid);
        QStringDecoder utf8(QStringDecoder::Utf8);
        // Decoded for its error flag alone. QStringDecoder converts only when the result becomes a
        // QString, so this has to come before hasError.
        const QString text = utf8(opened);
        if (utf8.hasError())
            throw std::runtime_error("not UTF-8");
    } catch (const std::exception& error) {
        m_hooks.log(u"error"_s, u"link_open_fail"_s, Json { { "err", EventLog::ownErrText(error) } });
        throw DeviceLinkError(kNoMatch.toString());
    }
    const Provision provision = readProvision(opened);
    if (provision.relay && *provision.relay != m_hooks.relayBaseUrl()) {
        auto adopting = adoptRelay(*provision.relay);
        co_await std::move(adopting);
        life.check();
    }
    const std::shared_ptr<SecureStore> store = m_store;
    // Saved before the restore, which offers a backup only to installations not linked.
    auto marking = store->saveLinkedDevice();
    co_await std::move(marking);
    life.check();
    // Set in memory before it is saved, so readers see it during the saving; an installation
    // already connected skips both.
    if (!m_hooks.stored().connected) {
        m_hooks.stored().connected = true;
        auto connecting = store->saveConnected();
        co_await std::move(connecting);
        life.check();
        m_hooks.log(u"relay"_s, u"connect_on"_s, Json { { "why", "device_link" } });
    }
    auto restoring = m_restore.restoreFromPhrase(provision.phrase);
    const std::optional<QString> refusal = co_await std::move(restoring);
    life.check();
    if (refusal) {
        m_hooks.log(u"error"_s, u"link_restore_fail"_s, Json { { "err", *refusal } });
        throw DeviceLinkError(*refusal);
    }
    auto finishing = finishLinked(provision);
    co_await std::move(finishing);
    co_return true;
}

// Text that is not JSON is itself the phrase: "able baker" fails to parse, without an exception
// because of the false, and comes back whole with no handle or relay. In an object, handle and
// relay count only when they are strings.
DeviceLink::Provision DeviceLink::readProvision(const QByteArray& opened)
{
    const QString text = QString::fromUtf8(opened);
    const Json parsed = Json::parse(opened.toStdString(), nullptr, false);
    const Json* phrase = parsed.is_object() ? &parsed["phrase"] : nullptr;
    if (!phrase || !phrase->is_string())
        return Provision { text, std::nullopt, std::nullopt };
    Provision provision { qstr(phrase->get<std::string>()), std::nullopt, std::nullopt };
    if (const auto handle = parsed.find("handle"); handle != parsed.end() && handle->is_string())
        provision.handle = qstr(handle->get<std::string>());
    if (const auto relay = parsed.find("relay"); relay != parsed.end() && relay->is_string())
        provision.relay = qstr(relay->get<std::string>());
    return provision;
}

bool DeviceLink::adoptableRelay(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!url.startsWith(u"https://"_s) || !parsed.isValid() || parsed.host().isEmpty())
        return false;
    // Cells are looked up with and without the port. Host "Cell.A" with port 8443 gives "cell.a"
    // and "cell.a:8443"; without a port, port() is -1 and both texts are the same.
    const QString host = parsed.host().toLower();
    const QString hostAndPort = parsed.port() < 0 ? host : host + u':' + QString::number(parsed.port());
    const Deployment& deployment = Deployment::current();
    return host == QUrl(deployment.relayBaseUrl).host().toLower() || RelayUrl::knownCell(hostAndPort)
        || RelayUrl::knownCell(host) || deployment.relayTunnelHosts.contains(host);
}

QCoro::Task<> DeviceLink::adoptRelay(QString url)
{
    // An address that is not known is no error: its host is logged and the join goes on with the
    // relay in force.
    if (!adoptableRelay(url)) {
        log(u"link_relay_ignored"_s, Json { { "host", QUrl(url).host() } });
        co_return;
    }
    m_hooks.setRelayBaseUrl(url);
    const std::shared_ptr<SecureStore> store = m_store;
    co_await store->saveRelayUrl(url);
    log(u"link_adopt_relay"_s, Json { { "host", QUrl(url).host() } });
}

QCoro::Task<> DeviceLink::finishLinked(Provision provision)
{
    const LifeToken::Watch life = m_life.watch();
    // Clears memory and, next, the store, so that a used request is not resumed by a later
    // beginDeviceLink.
    cancelDeviceLink();
    const std::shared_ptr<SecureStore> store = m_store;
    co_await store->clearLinkSession();
    life.check();
    const bool carried = provision.handle && !provision.handle->isEmpty();
    std::optional<QString>& handle = m_hooks.account().handle;
    // A handle this installation has is never replaced.
    if (carried && (!handle || handle->isEmpty())) {
        handle = *provision.handle;
        co_await store->saveHandle(*provision.handle);
        life.check();
        m_hooks.notify();
    }
    // Tells whether a handle came along, not whether it was stored.
    log(u"link_complete"_s, Json { { "handle", carried } });
}

} // namespace velkani
