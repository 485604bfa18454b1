/*
 * Turns each event of the relay's live channel into state changes, log entries and calls through
 * the hooks. handle() sends an event by its type either to one of the private steps or straight to
 * a hook. Messages and verification codes are waited for, while joins, losses and holds run
 * through at once and leave slower work running behind them. They share the channel-live flag: a
 * join sets it, and a loss, a reconnect, a hold, an upgrade demand or an expired app clears it. A
 * step that needs its members after a wait asks the life token first.
 */
#include "app/state/relay/relay_events.h"
#include "app/state/common/relay_url.h"

#include "app/diag/build_identity.h"
#include "app/l10n/lang.h"
#include "app/net/transport/reachability.h"
#include "app/state/common/state_log.h"
#include "app/state/relay/relay_family.h"
#include "app/state/relay/verify_codes.h"
#include "app/state/sessions/session_layer.h"
#include "app/util/clock.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// A device the relay holds after a lost-device report is erased this long
// after the hold, unless the relay names the time.
constexpr qint64 kDefaultEraseAfterMs = 172'800'000;

// Relay data is read leniently: a value that is no object, a missing key and a field of another
// type all give a null string, so callers need no checks of their own.
QString textIn(const Json& data, const char* key)
{
    if (!data.is_object() || !data.contains(key))
        return {};
    const Json& value = data[key];
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

} // namespace

// m_hooks and m_sources only refer to the hooks passed in, so those must outlive this object; the
// family declares its hooks before its events for that reason. The family is still being built
// here, so its reference may be stored but not used yet.
RelayEvents::RelayEvents(const RelayHooks& hooks, RelayFamily& family)
    : m_hooks(hooks), m_sources(hooks.events), m_family(family), m_codes(std::make_shared<VerifyCodes>(hooks.store))
{
}

RelayEvents::~RelayEvents() = default;

// The cases that wait touch no member afterwards, which is why no life watch is taken here. Keep
// it so, or take one when adding work after a wait.
QCoro::Task<> RelayEvents::handle(RelayEvent event)
{
    switch (event.type) {
    case RelayEventType::joined:
        joined();
        break;
    case RelayEventType::message: {
        // The event moves on whole, with its data and its acknowledgement, so nothing below may
        // read it again.
        auto handling = message(std::move(event));
        co_await std::move(handling);
        break;
    }
    case RelayEventType::typing:
        m_sources.handleTyping(event.data);
        break;
    case RelayEventType::receipt:
        // A live receipt from a peer the routing counts as sealed is logged and goes no further;
        // only the others reach the receipt handler.
        if (m_hooks.account.sessionLayer().routing.sealedPeer(textIn(event.data, "from"))) {
            logState(u"msg", u"receipt_live_ignored", Json::object());
            break;
        }
        m_sources.handleReceipt(event.data);
        break;
    case RelayEventType::presence:
        m_sources.handlePresence(event.data);
        break;
    case RelayEventType::error:
    case RelayEventType::closed:
        lost(event);
        break;
    case RelayEventType::reconnecting:
        m_hooks.account.setChannelLive(false);
        logState(u"relay", u"channel_reconnecting", event.data);
        m_hooks.notify();
        break;
    case RelayEventType::upgradeRequired:
        // None marks a plain demand for a newer build. An expired app passes a string instead, and
        // even a missing "until" arrives there as a present, empty value, so the two cases stay
        // apart.
        m_sources.setUpgradeRequired(std::nullopt);
        m_hooks.account.setChannelLive(false);
        logState(u"relay", u"upgrade_required", Json { { "build", kVelkaniBuildNumber } });
        m_hooks.notify();
        break;
    case RelayEventType::appExpired: {
        const QString until = textIn(event.data, "until");
        m_sources.setUpgradeRequired(until);
        m_hooks.account.setChannelLive(false);
        logState(u"relay", u"app_expired", Json { { "build", kVelkaniBuildNumber }, { "until", until } });
        m_hooks.notify();
        break;
    }
    case RelayEventType::verifyCode: {
        auto handling = verifyCode(std::move(event.data));
        co_await std::move(handling);
        break;
    }
    case RelayEventType::lostFlag: {
        // Not awaited: the procedure's final backup may take minutes.
        auto handling = m_sources.onLostFlag(std::move(event.data));
        // Dropping the handle does not stop the work: a QCoro task starts when it is called and
        // runs on without its handle. The other tasks left unused in this class rely on the same.
        Q_UNUSED(handling);
        break;
    }
    case RelayEventType::held:
        held(event.data);
        break;
    case RelayEventType::securityNotice: {
        auto refreshing = m_sources.refreshAccountControl(u"live"_s);
        co_await std::move(refreshing);
        break;
    }
    }
}

void RelayEvents::joined()
{
    m_hooks.account.setChannelLive(true);
    // Without a channel the media limit and the echo values are left as they are, and the rest of
    // the join still goes ahead.
    if (RelayChannel* channel = m_family.channel()) {
        m_family.housekeeping().adoptMediaLimit(channel->mediaBytes());
        m_sources.adoptEchoValve(channel->echoPublic(), channel->echoOpen(), channel->echoOrigin());
    }
    m_hooks.account.setRelayStatus(RelayStatus::registered);
    Reachability::instance().noteJoined();
    // A completed join is proof enough that the link works, so the verdict is set directly,
    // without the interface check that _recomputeVerdict() waits for.
    m_family.link().applyVerdict(NetVerdict::healthy);
    logState(u"relay", u"channel_joined");
    m_hooks.notify();
    m_sources.clearHold();
    m_family.connection().clearRelayPinNeeded();
    m_family.housekeeping().afterJoin();
}

// Nothing is handled into a closed database: an event that cannot be
// stored now is either kept (acknowledgement deferred) or left for the
// relay to deliver again.
QCoro::Task<> RelayEvents::message(RelayEvent event)
{
    const LifeToken::Watch life = m_life.watch();
    if (!m_sources.dataReady() || m_hooks.account.locked()) {
        m_sources.offerEarly(event);
        co_return;
    }
    if (!m_sources.storeOpen()) {
        m_sources.leaveUnacknowledged(event);
        logState(u"msg", u"inbound_held", Json { { "why", "store_closed" } });
        co_return;
    }
    // Must come before the wait below. The acknowledgement is then held open until the handler has
    // answered, and is confirmed only if the answer is true and this object still exists.
    if (event.ack)
        event.ack->defer();
    auto handling = m_sources.handleIncoming(event.data);
    const bool acknowledge = co_await std::move(handling);
    if (!life.gone() && event.ack && acknowledge)
        event.ack->confirm();
}

void RelayEvents::lost(const RelayEvent& event)
{
    // The flag falls and the failure is noted before the verdict is recomputed further down,
    // because the verdict is drawn from both.
    m_hooks.account.setChannelLive(false);
    m_family.housekeeping().stopRedrive();
    if (event.message)
        Reachability::instance().noteFailure(*event.message);
    // A refused handshake may mean that the account itself is in question, so the account is
    // checked as well, without holding up the rest.
    if (RelayUrl::handshakeRefused(event.message)) {
        auto checking = m_family._checkAccountAfterRefusal();
        Q_UNUSED(checking);
    }
    auto verdict = m_family._recomputeVerdict();
    Q_UNUSED(verdict);
    // Errors and plain closes are treated alike; only the name in the log differs.
    const QString action = event.type == RelayEventType::error ? u"channel_error"_s : u"channel_closed"_s;
    logState(u"relay", action, event.message ? Json { { "msg", *event.message } } : Json());
    m_hooks.notify();
}

void RelayEvents::held(const Json& data)
{
    m_hooks.account.setChannelLive(false);
    m_family.connection().dispose();
    if (textIn(data, "reason") == u"device_blocked") {
        m_sources.holdDeviceBlocked();
        logState(u"security", u"device_blocked");
    } else {
        // A missing or unreadable time gives an invalid date, and the hold then ends 172,800,000
        // ms, or 48 hours, after this device's present time. With the clock at 1,000,000 the erase
        // time is 173,800,000.
        const QDateTime eraseAt = QDateTime::fromString(textIn(data, "erase_at"), Qt::ISODateWithMs);
        m_sources.holdUntilErase(
            eraseAt.isValid() ? eraseAt.toMSecsSinceEpoch() : Clock::instance().nowMs() + kDefaultEraseAfterMs);
        logState(u"security", u"lost_pending");
    }
    auto checking = m_sources.checkLostQuietly(u"held"_s);
    Q_UNUSED(checking);
    auto control = m_sources.refreshAccountControl(u"held"_s);
    Q_UNUSED(control);
    m_hooks.notify();
}

QCoro::Task<> RelayEvents::verifyCode(Json data)
{
    const LifeToken::Watch life = m_life.watch();
    // This copy keeps the codes alive while the check waits on the store, even if the handler is
    // destroyed meanwhile.
    const auto codes = m_codes;
    const std::optional<VerifyCode> code = VerifyCodes::parse(data);
    if (!code) {
        logState(u"relay", u"verify_code_dropped");
        co_return;
    }
    // From here the code counts as seen, whatever becomes of it below; a second delivery ends as a
    // duplicate even if the first could not be shown.
    auto noting = codes->noteSeen(code->ticket, code->otp, code->until);
    const bool fresh = co_await std::move(noting);
    life.check();
    if (!fresh) {
        logState(u"relay", u"verify_code_dup", Json { { "ticket", code->ticket } });
        co_return;
    }
    // App codes have to leave here: notice() has no phrase for that purpose, and its lookup would
    // throw.
    if (code->purpose == u"app") {
        // Only a code accepted here reaches the support pass's wait.
        const bool taken = m_sources.offerAppCode(code->otp, code->gate);
        logState(u"relay", u"verify_code_app", Json { { "taken", taken } });
        co_return;
    }
    // Seeding comes first because a notice can only be placed where the official chat exists.
    auto seeding = m_sources.seedOfficialChat();
    co_await std::move(seeding);
    life.check();
    const QString text = VerifyCodes::notice(VerifyCodes::shown(code->otp), code->purpose);
    // The name is put in after the translation, so the text looked up keeps its marker in every
    // language.
    const QString alert
        = tx(u"Your verification code is in the :Velkani_Beta chat"_s).replace(u":Velkani_Beta"_s, u"Velkani Beta"_s);
    // None means there is no official chat, and the code is logged as not shown. Otherwise
    // listeners are told before the wait for storage, so the screens need not wait for it.
    std::optional<QCoro::Task<>> placing = m_sources.placeOfficialNotice(text, alert);
    if (placing) {
        m_hooks.notify();
        logState(u"relay", u"verify_code", Json { { "ticket", code->ticket }, { "shown", true } });
        co_await std::move(*placing);
        co_return;
    }
    logState(u"relay", u"verify_code", Json { { "ticket", code->ticket }, { "shown", false } });
}

} // namespace velkani
