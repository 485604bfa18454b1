#include "app/state/own_account/duress_alert.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/data/secure_store.h"
#include "app/diag/event_log.h"
#include "app/net/relay/sealed_lane.h"
#include "app/state/account/account_family.h"
#include "app/state/account/own_devices.h"
#include "app/state/app_state.h"
#include "app/state/common/completion.h"
#include "app/state/own_account/family/own_account_family.h"
#include "app/state/send/family/text_send.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/weak_state.h"
#include "app/state/wire/message_payload.h"
#include "app/state/wire/send_wire.h"
#include "app/util/clock.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// A relay channel for the alert only: the session layer's fan-out hands its
// items to it instead of the regular connection until it goes.
class TemporaryChannel {
public:
    TemporaryChannel(AppState& state, std::unique_ptr<RelayChannel> channel)
        : m_state(&state), m_channel(std::move(channel)), m_previous(state.sessionLayer().fanout.channel)
    {
        RelayChannel* relay = m_channel.get();
        state.sessionLayer().fanout.installOn(*relay);
        state.sessionLayer().fanout.channel = [relay] { return relay; };
    }
    ~TemporaryChannel()
    {
        m_channel->dispose();
        if (m_state)
            m_state->sessionLayer().fanout.channel = std::move(m_previous);
    }
    TemporaryChannel(const TemporaryChannel&) = delete;
    TemporaryChannel& operator=(const TemporaryChannel&) = delete;

    RelayChannel* get() const { return m_channel.get(); }

private:
    QPointer<AppState> m_state;
    std::unique_ptr<RelayChannel> m_channel;
    std::function<RelayChannel*()> m_previous;
};

// The send, run apart so the caller can stop waiting for it; `taken` holds
// its answer once `done` finished.
QCoro::Task<> sendApart(QPointer<AppState> state, QString contactId, QPointer<RelayChannel> channel, qint64 deadlineMs,
    Completion done, std::shared_ptr<bool> taken)
{
    try {
        if (state)
            *taken = co_await state->_duressAlertSend(contactId, channel.data(), deadlineMs);
    } catch (const std::exception&) {
        // Not sent.
    }
    done.finish();
}

} // namespace

DuressAlert::DuressAlert(AppState& state) : m_state(&state)
{
}

QCoro::Task<> DuressAlert::send()
{
    const QPointer<AppState> state = m_state;
    if (state->m_values.duressActive)
        co_return;
    QString contactId;
    try {
        const std::optional<QString> stored = co_await state->m_store->readDuressContact();
        contactId = stored.value_or(QString()).trimmed();
    } catch (const std::exception&) {
        co_return;
    }
    if (contactId.isEmpty())
        co_return;
    EventLog& log = EventLog::instance();
    log.setSuspended(true);
    bool madeChannel = false;
    try {
        madeChannel = co_await bringUpAndSend(contactId);
    } catch (const std::exception&) {
        // Not sent; what came up goes down below.
    }
    try {
        if (state && (madeChannel || state->m_messages->isOpen() || state->m_identity))
            co_await state->ownAccount()._teardownSession();
    } catch (const std::exception&) {
        // The decoy opens all the same.
    }
    log.setSuspended(false);
}

QCoro::Task<bool> DuressAlert::bringUpAndSend(QString contactId)
{
    const QPointer<AppState> state = m_state;
    if (alive(state).m_messages->decoyActive())
        co_return false;
    const auto store = state->m_store;
    const std::optional<QString> phrase = co_await store->readMnemonic();
    const std::optional<QString> accountId = co_await store->readAccountId();
    const std::optional<QString> token = co_await store->readToken();
    if (!phrase || !accountId || !token)
        co_return false;

    AppState& s = alive(state);
    if (!s.m_values.accountId)
        s.m_values.accountId = accountId;
    s.m_identity.emplace(VelkaniIdentity::fromMnemonic(*phrase));
    const std::optional<QString> deviceId = co_await s.account()._ensureDeviceId();
    if (!alive(state).m_messages->isOpen())
        co_await state->m_messages->open(VelkaniIdentity::deriveDbKey(*phrase));

    AppState& up = alive(state);
    const QUrl base(up.m_relayBaseUrl);
    auto relay = std::make_unique<RelayChannel>(base, *accountId, *token);
    relay->deviceId = deviceId;
    relay->setPresPrivate(!up.m_settings.privacy.presShare);
    relay->setLane(std::make_unique<SealedLane>(base));
    TemporaryChannel channel(up, std::move(relay));
    // Only the lane connects: whatever could not be sealed waits unsent.
    auto laneUp = channel.get()->lane()->connect();
    Q_UNUSED(laneUp);

    const qint64 deadlineMs = Clock::instance().nowMs() + kLimit.count();
    const Completion done;
    const auto taken = std::make_shared<bool>(false);
    auto sending = sendApart(state, contactId, channel.get(), deadlineMs, done, taken);
    Q_UNUSED(sending);
    co_await done.wait(kLimit);
    co_return true;
}

QCoro::Task<bool> DuressAlert::sendTo(QString contactId, RelayChannel* channel, qint64 deadlineMs)
{
    const QPointer<AppState> state = m_state;
    const QPointer<RelayChannel> relay = channel;
    const std::optional<QString> account = co_await state->m_messages->accountIdOfContact(contactId);
    AppState& s = alive(state);
    if (!account || s.isBlocked(account) || OfficialAccount::isOfficial(*account))
        co_return false;
    s.sessionLayer().routing.markAnnounced(*account);

    const QString stamp = QString::number(Clock::instance().sinceEpoch().count(), 36);
    const QString tag = s.account().ownDevices().deviceId().value_or(s.ids().wireTag());
    Message message(u"mq"_s + stamp, true, kText, Clock::instance().nowMs());
    message.setWireId(u"wq"_s + stamp + u'-' + tag);
    message.setStatus(MessageStatus::sending);
    MessagePayload payload;
    send_wire::setTextBody(payload, message);
    if (const QString handle = s.settings().account.handle.value_or(QString()); !handle.isEmpty())
        payload.set("h", handle);
    send_wire::merge(payload, send_wire::msgWire(message));
    SealedLane* lane = relay ? relay->lane() : nullptr;
    const int lostBefore = lane ? lane->lost() : 0;

    FanOutOptions fan;
    const UserSettings& settings = alive(state).settings();
    auto previewing
        = TextSend::previewFor(settings.privacy.previewSeed, settings.privacy.richPreviews, kText, *account, false);
    fan.pv = co_await std::move(previewing);
    const FanOutResult result
        = co_await alive(state).sessionLayer().fanout.sealFanOut(*account, payload.encode(), u"msg"_s, fan);
    if (!result.handedOver)
        co_return false;
    const SendOutcome outcome = co_await result.relayAnswer();
    bool settled = false;
    if (relay && relay->pendingCount() == 0) {
        const qint64 leftMs = deadlineMs - Clock::instance().nowMs();
        if (relay->lane() && leftMs >= 0)
            settled = co_await relay->lane()->settled(std::chrono::milliseconds(leftMs));
    }
    MessageStore& messages = *alive(state).m_messages;
    if (outcome != SendOutcome::ok || !settled || !relay || relay->lane()->lost() != lostBefore
        || messages.decoyActive() || !messages.isOpen())
        co_return false;
    message.setStatus(MessageStatus::sent);
    co_return co_await messages.insertMessage(contactId, message, false);
}

} // namespace velkani
