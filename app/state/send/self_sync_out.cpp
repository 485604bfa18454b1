/*
 * Encrypts copies of the user's own sends and settings controls for the account's other devices.
 * The two public senders wrap their map and share one loop over the device list, while
 * sendToDevice serves a single device with bytes that are already encoded. Both ways end in seal,
 * which encrypts under the device session and hands the envelope to the relay channel. Whatever is
 * needed later is copied before the first wait, and the life token is checked before members are
 * used again.
 */
#include "app/state/send/self_sync_out.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/diag/event_log.h"
#include "app/net/relay/relay_api_call.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/account/account_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/message_payload.h"

#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace velkani {

QCoro::Task<> SelfSyncOut::send(QString peer, Json map)
{
    Json record { { "to", peer } };
    // Copied after "to" is set, so a "to" inside the map would replace the peer.
    for (const auto& [key, value] : map.items())
        record[key] = value;
    auto sending = sendToOthers(MessagePayload().set("ss", std::move(record)).encode(), true);
    co_await std::move(sending);
}

QCoro::Task<> SelfSyncOut::sendControl(Json ctl)
{
    auto sending = sendToOthers(MessagePayload().set("ctl", std::move(ctl)).encode(), false);
    co_await std::move(sending);
}

QCoro::Task<> SelfSyncOut::sendToOthers(QByteArray bytes, bool logged)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<QString> me = m_hooks.account.accountId();
    const std::optional<QString> myDevice = m_lower.account.ownDevices().deviceId();
    const VelkaniIdentity* identity = m_hooks.account.identity();
    if (!m_lower.relay.channel() || !identity || !me || !myDevice)
        co_return;
    // The other devices with a signed prekey to start their session from.
    std::vector<std::pair<QString, PublicKey32>> others;
    // The targets are gathered into a local vector first, because the device list may change while
    // a copy is being encrypted.
    for (const Json& device : m_lower.account.ownDevices().devices()) {
        const QString id = relay_call::textOf(device, "device_id").value_or(QString());
        if (id.isEmpty() || id == *myDevice)
            continue;
        // A device whose "spk" does not decode to a key is passed over; the others still get their
        // copy.
        if (const auto prekey = key32(base64Bytes(relay_call::textOf(device, "spk"))))
            others.emplace_back(id, *prekey);
    }
    if (others.empty())
        co_return;
    // Copied out so that the identity pointer is not used after a wait.
    const PublicKey32 identityKey = identity->identityKey();
    int handed = 0;
    for (const auto& [device, prekey] : others) {
        // The try sits inside the loop, so one device's failure is logged and the next device
        // still gets its turn.
        try {
            auto sealing = seal(*me, device, identityKey, prekey, bytes, u"none"_s, life);
            const bool sent = co_await std::move(sealing);
            if (life.gone())
                co_return;
            handed += sent ? 1 : 0;
        } catch (const std::exception& error) {
            EventLog::instance().logError(u"self_sync_fail", error);
        }
    }
    if (handed > 0 && logged)
        EventLog::instance().log(u"msg", u"selfsync_sent", Json { { "n", handed } });
}

QCoro::Task<std::optional<QString>> SelfSyncOut::sendToDevice(QString device, QByteArray bytes, QString wake)
{
    const LifeToken::Watch life = m_life.watch();
    const std::optional<QString> me = m_hooks.account.accountId();
    const VelkaniIdentity* identity = m_hooks.account.identity();
    if (!m_lower.relay.channel() || !identity || !me)
        co_return std::nullopt;
    std::optional<QString> spk;
    for (const Json& entry : m_lower.account.ownDevices().devices()) {
        // There is no break: a later entry with the same id replaces an earlier one, and clears
        // the prekey if it has no "spk".
        if (relay_call::textOf(entry, "device_id") == device)
            spk = relay_call::textOf(entry, "spk");
    }
    if (!spk)
        co_return std::nullopt;
    const auto prekey = key32(base64Bytes(spk));
    if (!prekey)
        co_return u"the device's prekey does not decode"_s;
    try {
        auto sealing = seal(*me, device, identity->identityKey(), *prekey, std::move(bytes), std::move(wake), life);
        // The bool is not used. Only an exception becomes an error text, so none also covers a
        // copy that was not handed over.
        co_await std::move(sealing);
    } catch (const std::exception& error) {
        co_return EventLog::ownErrText(error);
    }
    co_return std::nullopt;
}

// The arguments are taken by value so that they live in the coroutine's own frame across the wait.
QCoro::Task<bool> SelfSyncOut::seal(QString me, QString device, PublicKey32 identityKey, PublicKey32 prekey,
    QByteArray bytes, QString wake, LifeToken::Watch life)
{
    auto encrypting
        = m_hooks.roads.sessionLayer().sessions.ratchetEncryptToDevice(me, device, identityKey, prekey, bytes);
    const std::optional<QString> envelope = co_await std::move(encrypting);
    if (life.gone())
        co_return false;
    // Fetched only now, since the channel the caller saw may be gone after the encryption.
    RelayChannel* channel = m_lower.relay.channel();
    if (!envelope || !channel)
        co_return false;
    MessageOptions item;
    item.dev = device;
    // The recipient is the user's own account; item.dev narrows it to the one device whose session
    // sealed the envelope.
    channel->sendMessage(me, *envelope, wake, std::move(item));
    co_return true;
}

} // namespace velkani
