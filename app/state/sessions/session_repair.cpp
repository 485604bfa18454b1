/*
 * Repairs sessions after a failed decryption. When the sending device is known, the peer is asked
 * to restart that session; otherwise the own device list goes out and the account's session is
 * restarted from this side. Requests from peers arrive here too: a rekey restarts the session to
 * the named device, and a ping or device list can have undelivered messages sent again. A restart
 * retires the current session, then sends a ping under a new one. A life watch taken before a wait
 * tells whether members may still be used after it.
 */
#include "app/state/sessions/session_repair.h"

#include "app/diag/event_log.h"
#include "app/models/json_read.h"
#include "app/net/relay/relay_api.h"
#include "app/state/common/state_log.h"
#include "app/state/sessions/peer_devices.h"
#include "app/state/sessions/peer_keys.h"
#include "app/state/sessions/peer_sessions.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

const QByteArray kRekeyPing = R"({"ctl":{"op":"rekey_ping"}})";

// A failing port must not stop the move that called it.
QCoro::Task<> quietly(std::function<QCoro::Task<>(QString)> port, QString account)
{
    // The port is a copy held by this coroutine, so its captures last until the call ends even if
    // the layer goes. StateGone is swallowed below like other failures, so callers that use
    // members afterwards must ask their own life watch.
    if (!port)
        co_return;
    try {
        auto running = port(std::move(account));
        co_await std::move(running);
    } catch (const std::exception&) {
    }
}

} // namespace

SessionRepair::SessionRepair(const PeerContext& context, PeerKeys& keys, PeerDevices& devices, PeerSessions& sessions)
    : m_context(context), m_keys(keys), m_devices(devices), m_sessions(sessions)
{
}

// A refused call leaves the recorded time alone, so spacing counts from the last call let through:
// with 15000, a call at 0 passes, one at 14999 is refused, and one at 15000 passes and is
// recorded.
bool SessionRepair::paced(std::map<QString, qint64>& last, const QString& key, qint64 spacing)
{
    const qint64 now = Clock::instance().nowMs();
    if (const auto it = last.find(key); it != last.end() && now - it->second < spacing)
        return true;
    last[key] = now;
    return false;
}

std::optional<int> SessionRepair::rekeyTries(const QString& name) const
{
    const auto it = m_rekeyTries.find(name);
    return it == m_rekeyTries.end() ? std::nullopt : std::optional<int>(it->second);
}

void SessionRepair::forgetRetries()
{
    // The times for whole-account restarts and for device lists stay, so frequent relay joins do
    // not lift those limits.
    m_rekeySent.clear();
    m_rekeyTries.clear();
    m_deviceReinit.clear();
}

QCoro::Task<> SessionRepair::retire(QString name)
{
    auto loading = m_sessions.session(name);
    std::shared_ptr<RatchetSession> current = co_await std::move(loading);
    // Archiving must come before the drop, or the old session would be lost to late messages. With
    // no current session, only the drop runs.
    if (current) {
        auto archiving = m_sessions.archiveSession(name, std::move(current));
        co_await std::move(archiving);
    }
    auto dropping = m_sessions.drop(name);
    co_await std::move(dropping);
}

QCoro::Task<> SessionRepair::afterDecryptFailure(QString from, std::optional<QString> sdev)
{
    if (sdev) {
        co_await maybeRekey(from, *sdev);
        co_return;
    }
    const LifeToken::Watch life = m_life.watch();
    co_await maybeNudgeDevlist(from);
    if (life.gone())
        co_return;
    co_await maybeReinitLegacy(from);
}

QCoro::Task<> SessionRepair::maybeRekey(QString from, QString sdev)
{
    const std::optional<QString> own = m_context.ownDeviceId();
    if (!channelReady() || !own)
        co_return;
    const QString key = PeerSessions::deviceSessionName(from, sdev);
    const qint64 now = Clock::instance().nowMs();
    // Leaving here or at the spacing check below counts no try. A session started at 10000 is left
    // alone until 16000.
    if (const auto started = m_sessions.startedAt(key); started && now - *started < kNewSessionQuietMs)
        co_return;
    if (const auto last = m_rekeySent.find(key); last != m_rekeySent.end() && now - last->second < kRekeySpacingMs)
        co_return;
    const int tries = rekeyTries(key).value_or(0);
    if (tries > kRekeyTries)
        co_return;
    // Stored counts 0 to 4 each send a request, logged as try 1 to 5. The next call past the
    // spacing finds 5, logs the give-up and stores 6, so later ones end silently above until
    // clearRekeyTries or forgetRetries removes the entry.
    if (tries == kRekeyTries) {
        m_rekeyTries[key] = kRekeyTries + 1;
        logState(u"error", u"rekey_giveup", Json { { "from", from } });
        co_return;
    }
    // Recorded before the wait, so another failure arriving while the request is being sent is
    // held back, and a request that fails to send still uses up a try.
    m_rekeySent[key] = now;
    m_rekeyTries[key] = tries + 1;
    if (ports.sendControl) {
        try {
            // The receiver takes sdev as the device being asked and dev as the one to start a new
            // session to, as answerRekey does.
            auto sending = ports.sendControl(from, Json { { "op", "rekey" }, { "dev", *own }, { "sdev", sdev } });
            co_await std::move(sending);
        } catch (const std::exception&) {
            co_return;
        }
    }
    logState(u"device", u"rekey_sent", Json { { "to", from }, { "try", tries + 1 } });
}

QCoro::Task<> SessionRepair::maybeReinitLegacy(QString from)
{
    // Without a channel the condition ends before paced, so no time is recorded and the restart
    // stays available.
    if (!channelReady() || paced(m_legacyReinit, from, kReinitSpacingMs))
        co_return;
    const LifeToken::Watch life = m_life.watch();
    co_await retire(from);
    if (life.gone())
        co_return;
    try {
        auto encrypting = m_sessions.ratchetEncrypt(from, kRekeyPing);
        const std::optional<QString> ciphertext = co_await std::move(encrypting);
        if (life.gone())
            co_return;
        if (ciphertext && ports.sendCiphertext) {
            ports.sendCiphertext(from, *ciphertext, std::nullopt);
            logState(u"device", u"legacy_reinit", Json { { "to", from } });
        }
    } catch (const std::exception&) {
        // Nothing was sent; the recorded time still paces the next try.
    }
    // The layer's end reaches here as a failure too.
    if (life.gone())
        co_return;
    co_await quietly(ports.resendProfile, from);
}

QCoro::Task<> SessionRepair::maybeNudgeDevlist(QString from)
{
    // The nudge and the answer in applyDevlist keep separate times, so neither holds the other
    // back.
    if (m_context.ownDeviceCount() <= 1 || paced(m_devlistNudge, from, kDevlistSpacingMs))
        co_return;
    co_await quietly(ports.sendDeviceList, from);
    logState(u"device", u"devlist_nudge", Json { { "to", from } });
}

QCoro::Task<> SessionRepair::reinitDevice(QString peer, QString device)
{
    if (!channelReady())
        co_return;
    const LifeToken::Watch life = m_life.watch();
    // Looked up anew on each call, because the refresh below may bring a prekey that was missing.
    const auto spkOf = [this, &peer, &device]() -> std::optional<QString> {
        const auto spks = m_devices.spksOf(peer);
        if (!spks)
            return std::nullopt;
        const auto it = spks->find(device);
        return it == spks->end() ? std::nullopt : std::optional<QString>(it->second);
    };
    if (!m_keys.idKey(peer) || !spkOf()) {
        auto refreshing = m_devices.ensureBundles(peer);
        co_await std::move(refreshing);
        if (life.gone())
            co_return;
    }
    const std::optional<QString> idKey = m_keys.idKey(peer);
    const std::optional<QString> spk = spkOf();
    const QString key = PeerSessions::deviceSessionName(peer, device);
    // The pace check comes last, so a device whose keys are still missing does not use up its
    // turn.
    if (!idKey || !spk || paced(m_deviceReinit, key, kReinitSpacingMs))
        co_return;
    co_await retire(key);
    if (life.gone())
        co_return;
    const auto identityKey = key32(base64Bytes(idKey));
    const auto prekey = key32(base64Bytes(spk));
    if (!identityKey || !prekey)
        co_return;
    try {
        auto encrypting = m_sessions.ratchetEncryptToDevice(peer, device, *identityKey, *prekey, kRekeyPing);
        const std::optional<QString> ciphertext = co_await std::move(encrypting);
        if (life.gone())
            co_return;
        if (ciphertext && ports.sendCiphertext) {
            ports.sendCiphertext(peer, *ciphertext, device);
            logState(u"device", u"rekey_reinit", Json { { "to", peer }, { "dev", "set" } });
        }
    } catch (const std::exception&) {
        // Nothing was sent; the recorded time still paces the next try.
    }
    if (life.gone())
        co_return;
    co_await quietly(ports.resendProfile, peer);
}

QCoro::Task<> SessionRepair::answerRekey(QString peer, Json ctl)
{
    const auto sdev = jsonread::text(jsonread::member(ctl, "sdev"));
    const auto device = jsonread::text(jsonread::member(ctl, "dev"));
    // A request without sdev is taken as meant for this device, and one without dev names no
    // session to restart. If this device has no id, any sdev counts as another's.
    if ((sdev && sdev != m_context.ownDeviceId()) || !device)
        co_return;
    const LifeToken::Watch life = m_life.watch();
    co_await reinitDevice(peer, *device);
    if (life.gone())
        co_return;
    logState(u"device", u"rekey_recv", Json { { "from", peer }, { "dev", "set" } });
    co_await quietly(ports.redriveUndelivered, peer);
}

QCoro::Task<> SessionRepair::answerRekeyPing(QString peer)
{
    logState(u"device", u"rekey_ping_recv", Json { { "from", peer } });
    co_await quietly(ports.redriveUndelivered, peer);
}

QCoro::Task<> SessionRepair::applyDevlist(QString peer, Json ctl)
{
    auto applying = m_devices.applyDevlist(peer, std::move(ctl));
    const LifeToken::Watch life = m_life.watch();
    const PeerDevices::DevlistApplied applied = co_await std::move(applying);
    if (life.gone())
        co_return;
    if (applied.idsChanged) {
        if (m_devices.forgetStaleRefresh)
            m_devices.forgetStaleRefresh(peer);
        // Reached only when the ids changed, so the same list sent again does not refill the
        // budget.
        const int rearmed = m_devices.resetRedriveBudget(peer);
        if (rearmed > 0) {
            logState(u"msg", u"redrive_rearmed", Json { { "to", peer }, { "n", rearmed } });
            co_await quietly(ports.redriveUndelivered, peer);
            if (life.gone())
                co_return;
        }
    }
    logState(u"device", u"devlist_recv", Json { { "from", peer }, { "n", applied.listed }, { "spks", applied.spks } });
    // Without pacing, two peers answering each other's lists would never stop: the first list is
    // answered, the peer may answer that, and its reply within 60000 ms gets none.
    if (!paced(m_devlistAnswer, peer, kDevlistSpacingMs)) {
        co_await quietly(ports.sendDeviceList, peer);
        if (life.gone())
            co_return;
    }
    if (ports.changed)
        ports.changed();
}

QCoro::Task<> SessionRepair::depublishPqPrekey()
{
    if (m_pqWithdrawn)
        co_return;
    // Set before the first wait, so overlapping calls cannot withdraw twice; a missing token or
    // failed request also uses up the run's one attempt.
    m_pqWithdrawn = true;
    const LifeToken::Watch life = m_life.watch();
    std::optional<QString> token;
    if (ports.relayToken) {
        auto reading = ports.relayToken();
        token = co_await std::move(reading);
    }
    if (life.gone() || !token || token->isEmpty() || !ports.relayUrl)
        co_return;
    try {
        auto deleting = RelayApi(ports.relayUrl()).deletePqPrekey(*token);
        const bool withdrawn = co_await std::move(deleting);
        logState(u"security", withdrawn ? u"pq_depublished" : u"pq_depublish_fail");
    } catch (const std::exception& error) {
        logState(u"security", u"pq_depublish_fail", Json { { "e", EventLog::ownErrText(error) } });
    }
}

} // namespace velkani
