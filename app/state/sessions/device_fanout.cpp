/*
 * Takes a payload through two stages: sealFanOut encrypts it per device or once for the account
 * and passes the ciphertext to emitItem, and sealFor turns a ciphertext into its sealed form when
 * the hook set by installOn is called. The stages meet in the preview wrap, which sealFanOut
 * builds with wrapPv and sealFor takes apart with pvOf. fanOutMany runs sealFanOut for one peer
 * after another and collects into a single batch. The account can end during a co_await, so
 * life.check() follows each one before shared state is used again.
 */
#include "app/state/sessions/device_fanout.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/crypto/session/preview_seal.h"
#include "app/crypto/session/sealed_sender.h"
#include "app/diag/event_log.h"
#include "app/state/common/state_log.h"
#include "app/state/sessions/peer_devices.h"
#include "app/state/sessions/peer_keys.h"
#include "app/state/sessions/peer_sessions.h"
#include "app/state/sessions/sealed_routing.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

constexpr qsizetype kSealEkBytes = 1568;
constexpr qsizetype kSealIkBytes = 32;
// Lets pvOf skip parsing for other texts; it relies on wrapPv writing "v" first and without
// spaces.
const QString kPvPrefix = u"{\"v\":2"_s;

} // namespace

DeviceFanout::DeviceFanout(
    const PeerContext& context, PeerKeys& keys, PeerDevices& devices, PeerSessions& sessions, SealedRouting& routing)
    : m_context(context), m_keys(keys), m_devices(devices), m_sessions(sessions), m_routing(routing)
{
}

QString DeviceFanout::wrapPv(const QString& envelope, const QString& pv)
{
    return qstr(Json { { "v", 2 }, { "r", envelope }, { "pv", pv } }.dump());
}

std::optional<std::pair<QString, QString>> DeviceFanout::pvOf(const QString& text)
{
    if (!text.startsWith(kPvPrefix))
        return std::nullopt;
    const Json wrap = parseJson(text);
    // The prefix alone would also match {"v":20 or {"v":2.5, so the parsed value must be the
    // integer 2.
    if (!wrap.is_object() || !wrap.contains("v") || !wrap["v"].is_number_integer() || wrap["v"] != 2)
        return std::nullopt;
    const auto envelope = relay_call::textOf(wrap, "r");
    const auto box = relay_call::textOf(wrap, "pv");
    if (!envelope || !box)
        return std::nullopt;
    return std::make_pair(*box, *envelope);
}

bool DeviceFanout::pv3Ok(const QString& peer, const std::optional<QString>& device)
{
    return m_devices.capDevsOk(m_routing.pv3Devices(), peer, device);
}

bool DeviceFanout::sb2Ok(const QString& peer, const std::optional<QString>& device)
{
    return m_devices.capDevsOk(m_routing.sb2Devices(), peer, device);
}

// Logs a given peer and reason once per object, so a peer that stays classic doesn't fill the log.
// The nullopt_t return type lets sealFor pass the result straight to co_return.
std::nullopt_t DeviceFanout::classicOut(const QString& peer, const QString& reason)
{
    const QString note = peer + u'|' + reason;
    if (!m_classicNoted.contains(note)) {
        m_classicNoted.insert(note);
        logState(u"crypto", u"sealed_classic", Json { { "peer", peer }, { "why", reason } });
    }
    return std::nullopt;
}

void DeviceFanout::emitItem(RelayChannel& relay, FanOutResult& result, const QString& peer, const QString& ciphertext,
    const QString& wake, const std::optional<QString>& device, const FanOutOptions& options)
{
    result.handedOver = true;
    MessageOptions item;
    item.cid = options.cid;
    item.dev = device;
    item.ephemeral = options.ephemeral;
    item.ring = options.ring;
    item.ringEnd = options.ringEnd;
    // Collected items get no ticket here; fanOutMany takes its tickets from sendBatch instead.
    if (options.collect) {
        options.collect->push_back(RelayChannel::messageItem(peer, ciphertext, wake, item));
        return;
    }
    result.tickets.push_back(relay.sendMessage(peer, ciphertext, wake, item));
}

QCoro::Task<FanOutResult> DeviceFanout::sealFanOut(
    QString peer, QByteArray payload, QString wake, FanOutOptions options)
{
    FanOutResult result;
    // The QPointer turns null if the channel is destroyed during a co_await, which is why relay is
    // tested again before each emitItem.
    QPointer<RelayChannel> relay = channel ? channel() : nullptr;
    if (!relay)
        co_return result;
    const LifeToken::Watch life = m_life.watch();
    // Asked before any encryption, so a held peer costs no ratchet step; the caller sees
    // handedOver false and no tickets.
    if (relay->sealedOnly() && !m_context.isOfficial(peer)) {
        auto blocking = m_routing.sealBlocker(peer);
        const std::optional<QString> why = co_await std::move(blocking);
        life.check();
        if (why) {
            logState(u"crypto", u"sealed_only_held", Json { { "peer", peer }, { "why", *why } });
            co_return result;
        }
    }
    const int myDevs = m_context.ownDeviceCount ? m_context.ownDeviceCount() : 0;
    // Without a prekey map every known device counts as missing. An empty device list gives 0,
    // hence the separate known.empty() tests below.
    const auto missingSpks = [this, &peer](const std::vector<PeerDevice>& known) {
        const auto spks = m_devices.spksOf(peer);
        return qsizetype(std::count_if(
            known.begin(), known.end(), [&spks](const PeerDevice& d) { return !spks || !spks->contains(d.id); }));
    };
    std::vector<PeerDevice> known = m_devices.devicesOf(peer);
    // One device on each side needs no bundles and takes the account session below; 2 own devices
    // with 1 known peer device, or 1 with 2, go on to the check.
    if (myDevs >= 2 || known.size() >= 2) {
        if (!m_devices.spksOf(peer) || !m_keys.idKey(peer) || known.empty() || missingSpks(known) > 0) {
            auto refreshing = m_devices.ensureBundles(peer);
            co_await std::move(refreshing);
            life.check();
        }
    }
    // Read again because ensureBundles may have changed them; with no co_await in between,
    // perDevice judges one consistent state.
    known = m_devices.devicesOf(peer);
    const auto spks = m_devices.spksOf(peer);
    const auto idKey = m_keys.idKey(peer);
    const auto ownDevice = m_context.ownDeviceId();
    const qsizetype missing = missingSpks(known);
    const bool perDevice
        = !known.empty() && (known.size() >= 2 || myDevs >= 2) && spks && missing == 0 && idKey && ownDevice;
    if (perDevice) {
        if (const auto identityKey = key32(base64Bytes(idKey))) {
            for (const PeerDevice& device : known) {
                const auto prekey = key32(base64Bytes(spks->at(device.id)));
                if (!prekey)
                    continue;
                std::optional<QString> envelope;
                try {
                    auto encrypting
                        = m_sessions.ratchetEncryptToDevice(peer, device.id, *identityKey, *prekey, payload);
                    envelope = co_await std::move(encrypting);
                } catch (const StateGone&) {
                    // Caught ahead of std::exception so that the end of the account stops the
                    // whole fan-out instead of dropping one device's copy.
                    throw;
                } catch (const std::exception&) {
                    envelope.reset(); // this device's copy is dropped
                }
                life.check();
                if (!envelope || !relay)
                    continue;
                emitItem(*relay, result, peer, options.pv ? wrapPv(*envelope, *options.pv) : *envelope, wake, device.id,
                    options);
            }
            // One emitted copy is enough to finish: with 3 devices and 1 failure, 2 items go and
            // the account session isn't used. The log's devs still says 3, as it counts known
            // devices.
            if (result.handedOver) {
                logState(u"msg", u"fanout_e2e", Json { { "to", peer }, { "devs", known.size() } });
                co_return result;
            }
        }
    }
    if (known.size() < 2 && myDevs < 2) {
        logState(u"msg", u"fanout_legacy",
            Json { { "to", peer }, { "why", "single_or_unknown" }, { "their_devs", known.size() },
                { "my_devs", myDevs } });
    } else {
        // With 2 known devices and 1 prekey absent the reason reads spk_missing:1/2;
        // spk_missing:0/2 means no prekey was missing but the per-device path emitted nothing.
        const QString why = !spks || spks->empty() ? u"no_spks"_s
            : !idKey                               ? u"no_idkey"_s
            : !ownDevice                           ? u"no_mydevid"_s
                         : u"spk_missing:"_s + QString::number(missing) + u'/' + QString::number(known.size());
        logState(u"msg", u"fanout_legacy", Json { { "to", peer }, { "why", why } });
    }
    auto encrypting = m_sessions.ratchetEncrypt(peer, payload);
    const std::optional<QString> envelope = co_await std::move(encrypting);
    life.check();
    if (!envelope || !relay)
        co_return result;
    emitItem(
        *relay, result, peer, options.pv ? wrapPv(*envelope, *options.pv) : *envelope, wake, std::nullopt, options);
    co_return result;
}

QCoro::Task<FanOutResult> DeviceFanout::fanOutMany(
    QStringList peers, QByteArray payload, QString wake, FanOutOptions options)
{
    FanOutResult result;
    QPointer<RelayChannel> relay = channel ? channel() : nullptr;
    if (!relay || peers.isEmpty())
        co_return result;
    const qint64 started = Clock::instance().nowMs();
    std::vector<Json> batch;
    // options.pv is left out, since a preview box is sealed to one peer and can't serve the whole
    // list.
    FanOutOptions each;
    each.cid = options.cid;
    // The batch lives in this coroutine's frame; the pointer stays valid because each sealFanOut
    // is awaited before the next step.
    each.collect = &batch;
    each.ephemeral = options.ephemeral;
    each.ring = options.ring;
    each.ringEnd = options.ringEnd;
    const LifeToken::Watch life = m_life.watch();
    for (const QString& peer : peers) {
        auto sealing = sealFanOut(peer, payload, wake, each);
        const FanOutResult one = co_await std::move(sealing);
        life.check();
        result.handedOver = result.handedOver || one.handedOver;
    }
    if (!relay)
        co_return result;
    // Counted before the move empties the batch. It can differ from the number of peers: a held
    // peer adds 0, one with 3 devices up to 3.
    const qsizetype envelopes = qsizetype(batch.size());
    result.tickets = relay->sendBatch(std::move(batch));
    if (peers.size() >= kBatchLogRecipients) {
        logState(u"group", u"fanout_batch",
            Json { { "members", peers.size() }, { "envelopes", envelopes },
                { "ms", Clock::instance().nowMs() - started }, { "batched", relay->supportsBatch() } });
    }
    co_return result;
}

QCoro::Task<std::optional<QString>> DeviceFanout::sealFor(
    QString recipient, QString ciphertext, std::optional<QString> device)
{
    if (!m_routing.announced(recipient))
        m_routing.announceSealedTo(recipient);
    const VelkaniIdentity* identity = m_context.identity();
    const std::optional<QString> own = m_context.ownAccountId();
    if (!identity || !own)
        co_return std::nullopt;
    const LifeToken::Watch life = m_life.watch();
    auto kat = PqKat::run();
    const bool passed = (co_await std::move(kat)).passed;
    life.check();
    if (!passed)
        co_return std::nullopt;
    const bool toSelf = recipient == *own;
    // The own account skips learning because its keys come from ownSealKeys. For a peer, whether
    // learning worked shows in the sealInfo test below.
    if (!toSelf && !m_routing.sealedPeer(recipient)) {
        auto learning = m_routing.learnSealKeys(recipient);
        co_await std::move(learning);
        life.check();
    }
    try {
        QByteArray ek, ik;
        if (toSelf) {
            auto ownKeys = m_routing.ownSealKeys();
            const std::optional<OwnSealKeys> keys = co_await std::move(ownKeys);
            life.check();
            if (!keys)
                co_return classicOut(recipient, u"own_keys"_s);
            ek = keys->ek;
            ik = keys->ik;
        } else {
            const auto info = m_keys.sealInfo(recipient);
            if (!info || !info->canSeal())
                co_return classicOut(recipient, u"peer_cannot_open"_s);
            ek = base64Bytes(info->ek).value_or(QByteArray());
            ik = base64Bytes(info->ik).value_or(QByteArray());
        }
        // A key that failed base64 decoding is an empty array by now, so it is refused here along
        // with wrong lengths.
        if (ek.size() != kSealEkBytes || ik.size() != kSealIkBytes)
            co_return classicOut(recipient, u"key_shape"_s);

        // Text is cut down to the bare envelope only once the preview box has been opened. If the
        // device lacks support, a key is absent or opening fails, it stays the complete wrap and
        // the box travels inside the sealed item.
        QString text = ciphertext;
        std::optional<QString> previewText;
        std::optional<QString> pairwise;
        const auto wrap = pvOf(ciphertext);
        const auto ownPreviewKey = previewKey ? previewKey() : std::nullopt;
        if (wrap && ownPreviewKey && pv3Ok(recipient, device)) {
            auto deriving = PreviewCrypto::pairwiseNpk(*ownPreviewKey, recipient);
            pairwise = co_await std::move(deriving);
            life.check();
            if (pairwise) {
                auto opening = PreviewCrypto::open(wrap->first, *pairwise);
                previewText = co_await std::move(opening);
                life.check();
                if (previewText)
                    text = wrap->second;
            }
        }
        // ik goes before ek; both are QByteArray, so swapping them would still compile.
        auto sealing = SealedSender::seal(*own, text, ik, ek, recipient, sb2Ok(recipient, device));
        const QString sealed = co_await std::move(sealing);
        life.check();
        if (!m_routing.sealedOut().contains(recipient)) {
            m_routing.sealedOut().insert(recipient);
            logState(u"crypto", u"sealed_out", Json { { "peer", recipient } });
        }
        // Binding needs the finished sealed text, so it can't move up. For sealed S and bound B
        // the result is S~B; if binding fails, S goes alone without a preview, as text was already
        // cut down to the envelope.
        if (previewText) {
            auto binding = PreviewCrypto::sealBound(*previewText, *pairwise, sealed);
            const std::optional<QString> bound = co_await std::move(binding);
            life.check();
            if (bound) {
                if (!m_routing.pv3Out().contains(recipient)) {
                    m_routing.pv3Out().insert(recipient);
                    logState(u"push", u"pv3_out", Json { { "peer", recipient } });
                }
                co_return sealed + u'~' + *bound;
            }
        }
        co_return sealed;
    } catch (const StateGone&) {
        throw;
    } catch (const std::exception& error) {
        // Checked first so that nothing is logged for an account that has ended; other errors fall
        // through to the same answer as classicOut.
        life.check();
        logState(u"crypto", u"seal_fail", Json { { "e", EventLog::ownErrText(error) } });
    }
    co_return std::nullopt;
}

void DeviceFanout::installOn(RelayChannel& relay)
{
    // The hook captures a bare this, so the channel must not call it once this object is gone.
    relay.setSealFor([this](QString recipient, QString ciphertext, std::optional<QString> device) {
        return sealFor(std::move(recipient), std::move(ciphertext), std::move(device));
    });
}

} // namespace velkani
