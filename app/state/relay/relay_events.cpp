#include "app/state/relay/relay_events.h"

#include "app/data/message_store.h"
#include "app/diag/build_identity.h"
#include "app/l10n/lang.h"
#include "app/net/transport/deployment.h"
#include "app/net/transport/reachability.h"
#include "app/state/account/lost_device.h"
#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/relay/join_housekeeping.h"
#include "app/state/relay/verify_codes.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/support/support_family.h"
#include "app/state/weak_state.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A device the relay holds after a lost-device report is erased this long
// after the hold, unless the relay names the time.
constexpr qint64 kDefaultEraseAfterMs = 172'800'000;

QString textIn(const Json& data, const char* key)
{
    if (!data.is_object() || !data.contains(key))
        return {};
    const Json& value = data[key];
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace

RelayEvents::RelayEvents(AppState& state) : m_state(&state), m_codes(std::make_shared<VerifyCodes>(state.m_store))
{
}

RelayEvents::~RelayEvents() = default;

QCoro::Task<> RelayEvents::handle(RelayEvent event)
{
    AppState& s = *m_state;
    switch (event.type) {
    case RelayEventType::joined:
        joined();
        break;
    case RelayEventType::message: {
        auto handling = message(std::move(event));
        co_await std::move(handling);
        break;
    }
    case RelayEventType::typing:
        s._handleTyping(event.data);
        break;
    case RelayEventType::receipt:
        if (s.sessionLayer().routing.sealedPeer(textIn(event.data, "from"))) {
            s._log(u"msg"_s, u"receipt_live_ignored"_s, Json::object());
            break;
        }
        s._handleReceipt(event.data);
        break;
    case RelayEventType::presence:
        s.m_laterSteps.handlePresence(event.data);
        break;
    case RelayEventType::error:
    case RelayEventType::closed:
        lost(event);
        break;
    case RelayEventType::reconnecting:
        s.m_channelLive = false;
        s._log(u"relay"_s, u"channel_reconnecting"_s, event.data);
        s.notifyListeners();
        break;
    case RelayEventType::upgradeRequired:
        s.m_values.upgradeRequired = true;
        s.m_channelLive = false;
        s._log(u"relay"_s, u"upgrade_required"_s, Json { { "build", kVelkaniBuildNumber } });
        s.notifyListeners();
        break;
    case RelayEventType::appExpired:
        s.m_values.upgradeRequired = true;
        s.m_values.upgradeUntil = textIn(event.data, "until");
        s.m_channelLive = false;
        s._log(u"relay"_s, u"app_expired"_s,
            Json { { "build", kVelkaniBuildNumber }, { "until", s.m_values.upgradeUntil } });
        s.notifyListeners();
        break;
    case RelayEventType::verifyCode: {
        auto handling = verifyCode(std::move(event.data));
        co_await std::move(handling);
        break;
    }
    case RelayEventType::lostFlag: {
        // Not awaited: the procedure's final backup may take minutes.
        auto handling = s.lostDevice().onLostFlag(std::move(event.data));
        Q_UNUSED(handling);
        break;
    }
    case RelayEventType::held:
        held(event.data);
        break;
    case RelayEventType::securityNotice: {
        auto refreshing = s.refreshAccountControl(u"live"_s);
        co_await std::move(refreshing);
        break;
    }
    }
}

void RelayEvents::joined()
{
    AppState& s = *m_state;
    s.m_channelLive = true;
    if (RelayChannel* channel = s.channel()) {
        s.m_housekeeping->adoptMediaLimit(channel->mediaBytes());
        s.m_laterSteps.adoptEchoValve(channel->echoPublic(), channel->echoOpen(), channel->echoOrigin());
    }
    s.m_relayStatus = RelayStatus::registered;
    Reachability::instance().noteJoined();
    s.m_link.applyVerdict(NetVerdict::healthy);
    s._log(u"relay"_s, u"channel_joined"_s);
    s.notifyListeners();
    s.m_eraseAtMs.reset();
    s.m_values.eraseAt = false;
    s.m_values.deviceBlocked = false;
    s.m_connection->clearRelayPinNeeded();
    s.m_housekeeping->afterJoin();
}

// Nothing is handled into a closed database: an event that cannot be
// stored now is either kept (acknowledgement deferred) or left for the
// relay to deliver again.
QCoro::Task<> RelayEvents::message(RelayEvent event)
{
    const QPointer<AppState> state = m_state;
    AppState& s = *m_state;
    if (!s.m_values.dataReady || s.m_values.locked) {
        s.m_earlyInbox.offer(event);
        co_return;
    }
    if (!s.m_messages->isOpen()) {
        EarlyInbox::leaveUnacknowledged(event);
        s._log(u"msg"_s, u"inbound_held"_s, Json { { "why", "store_closed" } });
        co_return;
    }
    if (event.ack)
        event.ack->defer();
    auto handling = s.inboundHandler(event.data);
    const InboundEnd end = co_await std::move(handling);
    if (state && event.ack && end == InboundEnd::acknowledge)
        event.ack->confirm();
}

void RelayEvents::lost(const RelayEvent& event)
{
    AppState& s = *m_state;
    s.m_channelLive = false;
    s.m_housekeeping->stopRedrive();
    if (event.message)
        Reachability::instance().noteFailure(*event.message);
    if (AppState::handshakeRefused(event.message)) {
        auto checking = s._checkAccountAfterRefusal();
        Q_UNUSED(checking);
    }
    auto verdict = s._recomputeVerdict();
    Q_UNUSED(verdict);
    const QString action = event.type == RelayEventType::error ? u"channel_error"_s : u"channel_closed"_s;
    s._log(u"relay"_s, action, event.message ? Json { { "msg", *event.message } } : Json());
    s.notifyListeners();
}

void RelayEvents::held(const Json& data)
{
    AppState& s = *m_state;
    s.m_channelLive = false;
    s.m_connection->dispose();
    if (textIn(data, "reason") == u"device_blocked") {
        s.m_values.deviceBlocked = true;
        s._log(u"security"_s, u"device_blocked"_s);
    } else {
        const QDateTime eraseAt = QDateTime::fromString(textIn(data, "erase_at"), Qt::ISODateWithMs);
        s.m_eraseAtMs
            = eraseAt.isValid() ? eraseAt.toMSecsSinceEpoch() : Clock::instance().nowMs() + kDefaultEraseAfterMs;
        s.m_values.eraseAt = true;
        s._log(u"security"_s, u"lost_pending"_s);
    }
    auto checking = s.lostDevice().checkLostQuietly(u"held"_s);
    Q_UNUSED(checking);
    auto control = s.refreshAccountControl(u"held"_s);
    Q_UNUSED(control);
    s.notifyListeners();
}

QCoro::Task<> RelayEvents::verifyCode(Json data)
{
    const QPointer<AppState> state = m_state;
    const auto codes = m_codes;
    const std::optional<VerifyCode> code = VerifyCodes::parse(data);
    if (!code) {
        m_state->_log(u"relay"_s, u"verify_code_dropped"_s);
        co_return;
    }
    auto noting = codes->noteSeen(code->ticket, code->otp, code->until);
    const bool fresh = co_await std::move(noting);
    AppState& s = alive(state);
    if (!fresh) {
        s._log(u"relay"_s, u"verify_code_dup"_s, Json { { "ticket", code->ticket } });
        co_return;
    }
    if (code->purpose == u"app") {
        // Only a code accepted here reaches the support pass's wait.
        const bool taken = s.support().offerCode(code->otp, code->gate);
        s._log(u"relay"_s, u"verify_code_app"_s, Json { { "taken", taken } });
        co_return;
    }
    auto seeding = s.contacts()._seedOfficialChat();
    co_await std::move(seeding);
    AppState& after = alive(state);
    Conversation* official = nullptr;
    if (after.m_conversations) {
        for (Conversation& conversation : *after.m_conversations) {
            if (conversation.contact().accountId() == Deployment::current().officialAccountId)
                official = &conversation;
        }
    }
    if (official) {
        const QString text = VerifyCodes::notice(VerifyCodes::shown(code->otp), code->purpose);
        auto placing = after.m_placement.insertSystemNotice(*official, text);
        official->setUnread(official->unread() + 1);
        auto counting = after.m_messages->setUnread(official->contact().id(), official->unread());
        after._maybeNotifyMessage(*official,
            tx(u"Your verification code is in the :Velkani_Beta chat"_s)
                .replace(u":Velkani_Beta"_s, u"Velkani Beta"_s));
        after.notifyListeners();
        after._log(u"relay"_s, u"verify_code"_s, Json { { "ticket", code->ticket }, { "shown", true } });
        co_await std::move(placing);
        co_await std::move(counting);
        co_return;
    }
    after._log(u"relay"_s, u"verify_code"_s, Json { { "ticket", code->ticket }, { "shown", false } });
}

} // namespace velkani
