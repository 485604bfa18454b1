/*
 * Ties the parts of one account's state together: the constructor builds the pieces that must
 * exist from the start, and most other methods pass a request on to the family that answers it. A
 * state built for the app also gets a wiring object that takes the process-wide hooks, while a
 * headless one runs without it. Leaving an account goes through one shared step, which records an
 * onboarded account in the slot list before the restart into another slot. The conversation list
 * stays unset until the database has loaded it, and reading it earlier throws.
 */
#include "app/state/app_state.h"

#include "app/crypto/primitives/random.h"
#include "app/data/account_slots.h"
#include "app/data/message_store.h"
#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/diag/event_log.h"
#include "app/net/relay/velkani_http.h"
#include "app/net/transport/deployment.h"
#include "app/state/account/account_family.h"
#include "app/state/account/lost_device.h"
#include "app/state/account/profile_distribution.h"
#include "app/state/app_lifecycle.h"
#include "app/state/appearance/appearance_family.h"
#include "app/state/backup/backup_family.h"
#include "app/state/calls/calls_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/common/state_log.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/groups/groups_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/media/media_access.h"
#include "app/state/media/media_family.h"
#include "app/state/media_send/media_send_family.h"
#include "app/state/messages/focus_collections.h"
#include "app/state/messages/forwarding.h"
#include "app/state/messages/message_removal.h"
#include "app/state/messages/messages_family.h"
#include "app/state/own_account/own_account_family.h"
#include "app/state/peers/peers_family.h"
#include "app/state/prefs/prefs_family.h"
#include "app/state/relay/join_housekeeping.h"
#include "app/state/relay/relay_events.h"
#include "app/state/relay/relay_family.h"
#include "app/state/safety/safety_family.h"
#include "app/state/send/send_family.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/share_in/share_in_families.h"
#include "app/state/social/discovery_families.h"
#include "app/state/social/flash_family.h"
#include "app/state/social/private_echo_family.h"
#include "app/state/social/public_echo_family.h"
#include "app/state/state_wiring.h"
#include "app/state/support/support_family.h"
#include "app/state/sync/device_sync_family.h"

#include <QPointer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The device tag of wire ids while no device id is known: 6 random bytes.
QString randomWireTag()
{
    // Six bytes encode to exactly 8 Base64 characters (6 × 8 / 6 bits), drawn from the URL
    // alphabet, so the tag holds no '+', '/' or '='.
    constexpr std::size_t kTagBytes = 6;
    return QString::fromLatin1(
        randomBytes(kTagBytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The relay's own hosts: the one of the base URL and those with built-in
// fallback addresses. Only these may take cached front-end addresses.
QSet<QString> relayHosts(const QString& relayBaseUrl)
{
    // Both sources are lower-cased here and the caller lower-cases its key as well, so hosts match
    // whatever their case.
    QSet<QString> hosts { QUrl(relayBaseUrl).host().toLower() };
    for (const auto& [host, addresses] : Deployment::current().relayFallbacks)
        hosts.insert(host.toLower());
    return hosts;
}

// Leaving the signed-in account for another slot: it stays in the slot list
// when onboarded. A session started signed out has nothing to leave.
QCoro::Task<> leaveSignedIn(AppState& state)
{
    // Returns before the log line too, so a signed-out session records no "account_leave".
    if (AccountSlots::current() == AccountSlots::kSignedOutSlot)
        co_return;
    if (state.onboarded()) {
        auto remembering = state._rememberAccount();
        co_await std::move(remembering);
    }
    state._log(u"lifecycle"_s, u"account_leave"_s);
}

} // namespace

// The steps follow the order in which the state's parts depend on each
// other; nothing here waits or reads a setting.
AppState::AppState(StateRole role, QObject* parent)
    : ChangeNotifier(parent), m_store(std::make_shared<SecureStore>()), m_messages(std::make_unique<MessageStore>()),
      m_ids(&randomWireTag), m_relayBaseUrl(Deployment::current().relayBaseUrl),
      m_placement(m_store, *m_messages, m_ids, [this] { notifyListeners(); }),
      m_prefs(std::make_unique<PrefsFamily>(prefsHooks()))
{
    // m_wiring stays null for a headless run, which is why it is tested again before the remaining
    // hooks are taken.
    if (role == StateRole::app) {
        m_wiring = std::make_unique<StateWiring>(*this);
        m_wiring->takeProofOfWorkLog();
    }
    // Both roles need these: callEngine(), groupCallEngine() and relay() dereference their members
    // without building them, unlike the families made on first use.
    buildCallEngines();
    buildRelayFamilies();
    buildAccountFamily();
    // The callback captures nothing, so it does not depend on this state's lifetime.
    m_messages->setOnProblem([](const QString& operation, const QString& detail) {
        EventLog::instance().logError(u"db_write_fail", detail, Json { { "op", operation } });
    });
    if (m_wiring) {
        m_wiring->takeNotificationHooks();
        m_wiring->takeCallActionsPort();
        m_wiring->takeShareInHook();
    }
    pollShareIn();
}

// Defined here because the header only forward-declares many of the types held by unique_ptr, and
// destroying them needs the full definitions included above.
AppState::~AppState() = default;

QList<Conversation>& AppState::conversations()
{
    // An unset list means "not loaded yet", which differs from a loaded but empty one. Callers
    // that may run early use loadedConversations(), which gives null instead of throwing.
    if (!m_conversations)
        throw ConversationsNotLoaded();
    return *m_conversations;
}

void AppState::_log(const QString& cat, const QString& action, const Json& data) const
{
    logState(cat, action, data);
}

void AppState::_reseedCounters()
{
    m_ids.reseed(conversations());
}

void AppState::_ringActionFor(std::optional<QString> ringKey, QString action)
{
    // The signal goes out before the arguments are moved from; in the other order listeners would
    // receive emptied values.
    Q_EMIT ringActionRequested(ringKey, action);
    calls().rings()._ringActionFor(std::move(ringKey), std::move(action));
}

void AppState::_handleMessageAction(QString action, QString payload, std::optional<QString> input)
{
    Q_EMIT messageActionRequested(action, payload, input);
    m_notifications.handleAction(action, payload, input);
}

void AppState::applyCachedFrontends(const HostAddressMap& frontends) const
{
    const QSet<QString> relay = relayHosts(m_relayBaseUrl);
    HostAddressMap cached;
    for (const auto& [host, addresses] : frontends) {
        if (relay.contains(host.toLower()))
            cached[host] = addresses;
    }
    // With no relay host left after the filter, the client is not called and nothing is logged.
    if (cached.empty())
        return;
    // Counted before the move, since a moved-from map no longer has a dependable size.
    const auto hosts = static_cast<qint64>(cached.size());
    VelkaniHttp::applyFrontends(std::move(cached));
    _log(u"relay"_s, u"frontends_cached"_s, Json { { "hosts", hosts } });
}

void AppState::installSealedReadReporter()
{
    // The storage is one instance per process and can outlive this state, so the callback holds a
    // QPointer and does nothing once the state is gone.
    VelkaniStorage::instance().onReadFail = [self = QPointer<AppState>(this)](const QString& why) {
        if (self)
            self->m_sealedReads.report(why);
    };
}

void AppState::backupTickNow()
{
    backup()._backupTickNow();
}

void AppState::goHome()
{
    // The mark stays until takeNavToChats() reads and clears it, so two calls before that read
    // lead to one request.
    m_navToChats = true;
    _log(u"nav"_s, u"home_mark"_s);
    notifyListeners();
}

QCoro::Task<> AppState::switchFromSignedIn(QString slot)
{
    if (slot == AccountSlots::current())
        co_return;
    // The state may be destroyed while the leaving step is awaited; the pointer is then null and
    // the switch is dropped.
    QPointer<AppState> self(this);
    auto leaving = leaveSignedIn(*this);
    co_await std::move(leaving);
    if (!self)
        co_return;
    auto switching = switchToAccount(std::move(slot));
    co_await std::move(switching);
}

QCoro::Task<std::optional<QString>> AppState::addAccountFromSignedIn()
{
    // Same order as in switchFromSignedIn: the current account is remembered first, and the new
    // slot is started only if this state still exists.
    QPointer<AppState> self(this);
    auto leaving = leaveSignedIn(*this);
    co_await std::move(leaving);
    if (self) {
        auto adding = addAccount();
        co_await std::move(adding);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AppState::attuneWithKey(EchoKey key)
{
    // Unlike addAccountFromSignedIn, this hands the family's answer back, so a failure sentence
    // reaches the caller.
    auto attuning = privateEchoes().attuneWithKey(std::move(key));
    co_return co_await std::move(attuning);
}

void AppState::rejectSyncInvite()
{
    deviceSync().run().rejectSyncInvite();
}

void AppState::rejectTransferInvite()
{
    // Transfer invites are answered by the calls family, whereas sync invites go to the
    // device-sync family's run.
    calls().transfer().rejectTransferInvite();
}

} // namespace velkani
