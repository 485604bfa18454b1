/*
 * Sends one fixed text to the stored duress contact out of the real account and files it in the
 * real store. send() checks the preconditions, silences the event log and afterwards takes down
 * whatever came up. In between, bringUpAndSend() rebuilds identity, store and a temporary relay
 * channel from the secure store, and sendTo() seals the text, waits for the lane and files the
 * message. The sending runs as a task of its own, joined through a Completion, so the caller waits
 * for it no longer than kLimit.
 */
#include "app/state/own_account/duress_alert.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/net/relay/sealed_lane.h"
#include "app/state/account/account_family.h"
#include "app/state/account/own_devices.h"
#include "app/state/common/completion.h"
#include "app/state/own_account/app_lock.h"
#include "app/state/own_account/own_account_hooks.h"
#include "app/state/send/text_send.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/message_payload.h"
#include "app/state/wire/send_wire.h"
#include "app/util/clock.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// A relay channel for the alert only: the session layer's fan-out hands its
// items to it instead of the regular connection until it goes.
class TemporaryChannel {
public:
    // The session layer belongs to the state, which outlives the family
    // whose life `life` watches.
    TemporaryChannel(SessionLayer& layer, LifeToken::Watch life, std::unique_ptr<RelayChannel> channel)
        : m_layer(layer), m_life(std::move(life)), m_channel(std::move(channel)), m_previous(layer.fanout.channel)
    {
        RelayChannel* relay = m_channel.get();
        layer.fanout.installOn(*relay);
        // Fan-outs ask this function for their channel, so replacing it redirects them. The former
        // function was copied in the initialiser list, before this line overwrites it.
        layer.fanout.channel = [relay] { return relay; };
    }
    ~TemporaryChannel()
    {
        // A destructor's body runs before its members are destroyed, so while the family lives the
        // layer has its former source back before the channel object is freed.
        m_channel->dispose();
        if (!m_life.gone())
            m_layer.fanout.channel = std::move(m_previous);
    }
    TemporaryChannel(const TemporaryChannel&) = delete;
    TemporaryChannel& operator=(const TemporaryChannel&) = delete;

    RelayChannel* get() const { return m_channel.get(); }

private:
    SessionLayer& m_layer;
    const LifeToken::Watch m_life;
    std::unique_ptr<RelayChannel> m_channel;
    std::function<RelayChannel*()> m_previous;
};

// The send, run apart so the caller can stop waiting for it; `taken` holds
// its answer once `done` finished.
QCoro::Task<> sendApart(DuressAlert* alert, LifeToken::Watch life, QString contactId, QPointer<RelayChannel> channel,
    qint64 deadlineMs, Completion done, std::shared_ptr<bool> taken)
{
    // Nobody awaits this task, so an exception has to end here: leaving before `done` is finished
    // would make the caller sit out the whole limit.
    try {
        if (!life.gone())
            *taken = co_await alert->sendTo(contactId, channel.data(), deadlineMs);
    } catch (const std::exception&) {
        // Not sent.
    }
    done.finish();
}

} // namespace

DuressAlert::DuressAlert(
    const OwnAccountHooks& hooks, const DuressAlertHooks& alert, AccountFamily& account, AppLock& lock)
    : m_hooks(hooks), m_alert(alert), m_account(account), m_lock(lock)
{
}

QCoro::Task<> DuressAlert::send()
{
    const LifeToken::Watch self = m_life.watch();
    if (m_hooks.decoySession())
        co_return;
    QString contactId;
    try {
        const std::optional<QString> stored = co_await m_hooks.store->readDuressContact();
        // A contact of only spaces trims to nothing and counts as none.
        contactId = stored.value_or(QString()).trimmed();
    } catch (const std::exception&) {
        co_return;
    }
    if (contactId.isEmpty())
        co_return;
    EventLog& log = EventLog::instance();
    // Recording stays off until the last line of this method. Both blocks in between swallow their
    // exceptions so that this line is reached, and the log is no member, so it can be switched on
    // again even when the family has gone.
    log.setSuspended(true);
    bool madeChannel = false;
    try {
        madeChannel = co_await bringUpAndSend(contactId);
    } catch (const std::exception&) {
        // Not sent; what came up goes down below.
    }
    try {
        // madeChannel stays false when the bring-up threw halfway, so store and identity are asked
        // as well: an identity set just before the store failed to open still leads to a teardown.
        if (!self.gone() && (madeChannel || m_alert.messages().isOpen() || m_hooks.identity()))
            co_await m_lock.teardownSession();
    } catch (const std::exception&) {
        // The decoy opens all the same.
    }
    log.setSuspended(false);
}

QCoro::Task<bool> DuressAlert::bringUpAndSend(QString contactId)
{
    const LifeToken::Watch self = m_life.watch();
    // send() has suspended since its own decoy check, so the question is put again, this time to
    // the message store.
    if (m_alert.messages().decoyActive())
        co_return false;
    const auto store = m_hooks.store;
    const std::optional<QString> phrase = co_await store->readMnemonic();
    const std::optional<QString> accountId = co_await store->readAccountId();
    const std::optional<QString> token = co_await store->readToken();
    // The phrase yields identity and database key, the other two the relay login. Nothing has been
    // changed yet when one is missing.
    if (!phrase || !accountId || !token)
        co_return false;

    self.check();
    // An account id already in place is kept.
    if (!m_hooks.accountId())
        m_alert.setAccountId(*accountId);
    m_alert.setIdentity(VelkaniIdentity::fromMnemonic(*phrase));
    const std::optional<QString> deviceId = co_await m_account._ensureDeviceId();
    self.check();
    if (!m_alert.messages().isOpen())
        co_await m_alert.messages().open(VelkaniIdentity::deriveDbKey(*phrase));

    self.check();
    const QUrl base(m_hooks.relayUrl());
    auto relay = std::make_unique<RelayChannel>(base, *accountId, *token);
    relay->deviceId = deviceId;
    relay->setPresPrivate(!m_hooks.settings().privacy.presShare);
    relay->setLane(std::make_unique<SealedLane>(base));
    // Lives until this coroutine returns; its end disposes the channel even if the send is still
    // running.
    TemporaryChannel channel(m_alert.sessionLayer(), self, std::move(relay));
    // Only the lane connects: whatever could not be sealed waits unsent.
    auto laneUp = channel.get()->lane()->connect();
    // The connect is not awaited, so a slow lane does not hold up the sealing.
    Q_UNUSED(laneUp);

    // An absolute time lets sendTo() work out what is left: begun at 10000 the deadline is 14000,
    // and if sealing ends at 11500 the lane gets 2500 ms more.
    const qint64 deadlineMs = Clock::instance().nowMs() + kLimit.count();
    const Completion done;
    const auto taken = std::make_shared<bool>(false);
    auto sending = sendApart(this, self, contactId, channel.get(), deadlineMs, done, taken);
    Q_UNUSED(sending);
    co_await done.wait(kLimit);
    // True says only that a channel was made, not that the alert went out.
    co_return true;
}

QCoro::Task<bool> DuressAlert::sendTo(QString contactId, RelayChannel* channel, qint64 deadlineMs)
{
    const LifeToken::Watch self = m_life.watch();
    // When the limit strikes, the channel is destroyed while this coroutine may still be
    // suspended; the QPointer then turns null instead of dangling.
    const QPointer<RelayChannel> relay = channel;
    const std::optional<QString> account = co_await m_alert.messages().accountIdOfContact(contactId);
    self.check();
    if (!account || m_hooks.isBlocked(account) || OfficialAccount::isOfficial(*account))
        co_return false;
    m_alert.sessionLayer().routing.markAnnounced(*account);

    // Base 36 keeps the ids short: a count of 1295 becomes "zz". The wire id also carries the
    // device id, or the wire tag without one, to tell apart devices that write at the same
    // instant.
    const QString stamp = QString::number(Clock::instance().sinceEpoch().count(), 36);
    const QString tag = m_account.ownDevices().deviceId().value_or(m_alert.wireTag());
    Message message(u"mq"_s + stamp, true, kText, Clock::instance().nowMs());
    message.setWireId(u"wq"_s + stamp + u'-' + tag);
    message.setStatus(MessageStatus::sending);
    MessagePayload payload;
    send_wire::setTextBody(payload, message);
    if (const QString handle = m_hooks.settings().account.handle.value_or(QString()); !handle.isEmpty())
        payload.set("h", handle);
    send_wire::merge(payload, send_wire::msgWire(message));
    SealedLane* lane = relay ? relay->lane() : nullptr;
    // Only a change in the counter matters: 2 before and 3 after means something was lost during
    // this send, and the text is not filed.
    const int lostBefore = lane ? lane->lost() : 0;

    FanOutOptions fan;
    self.check();
    const UserSettings& settings = m_hooks.settings();
    auto previewing
        = TextSend::previewFor(settings.privacy.previewSeed, settings.privacy.richPreviews, kText, *account, false);
    fan.pv = co_await std::move(previewing);
    self.check();
    const FanOutResult result
        = co_await m_alert.sessionLayer().fanout.sealFanOut(*account, payload.encode(), u"msg"_s, fan);
    if (!result.handedOver)
        co_return false;
    const SendOutcome outcome = co_await result.relayAnswer();
    bool settled = false;
    // Items still pending would wait for the regular connection, which this channel never opens,
    // so the lane is waited for only when there are none, and never for a negative time.
    if (relay && relay->pendingCount() == 0) {
        const qint64 leftMs = deadlineMs - Clock::instance().nowMs();
        if (relay->lane() && leftMs >= 0)
            settled = co_await relay->lane()->settled(std::chrono::milliseconds(leftMs));
    }
    self.check();
    MessageStore& messages = m_alert.messages();
    // The message store object is the same one that later opens store B, so a late answer must not
    // file the alert there.
    if (outcome != SendOutcome::ok || !settled || !relay || relay->lane()->lost() != lostBefore
        || messages.decoyActive() || !messages.isOpen())
        co_return false;
    // The message is stored only now, so an alert that failed leaves no unsent text in the chat.
    message.setStatus(MessageStatus::sent);
    co_return co_await messages.insertMessage(contactId, message, false);
}

} // namespace velkani
