#pragma once

// What the relay family reads and asks of the rest of the application
// state. The state fills these when it builds the family.

#include "app/calls/call_engine.h"
#include "app/net/relay/relay_api.h"
#include "app/net/relay/relay_event.h"
#include "app/state/relay/credentials.h"
#include "app/state/relay/relay_status.h"
#include "app/util/json.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;
class SessionLayer;
class VelkaniIdentity;

// The account, the relay address and the sign-in steps of other families
// that the connection uses.
struct RelayAccountSources {
    // The account's facts that keep the connection closed.
    std::function<bool()> duressActive;
    std::function<bool()> accountGone;
    std::function<bool()> bootReady;
    std::function<bool()> locked;
    // A forgotten-PIN reset wait runs.
    std::function<bool()> resetWaiting;
    // The relay's base URL in force, and a new one after a move.
    std::function<QString()> relayBaseUrl;
    std::function<void(QString url)> setRelayBaseUrl;
    // The account's relay status the screens show.
    std::function<RelayStatus()> relayStatus;
    std::function<void(RelayStatus status)> setRelayStatus;
    // The live channel has joined; the events keep it.
    std::function<void(bool live)> setChannelLive;
    // The relay keeps the user's online state private (the channel joins so).
    std::function<bool()> presPrivate;
    // The account id and token in memory after a sign-in or a move, and the
    // user's own id after a first sign-in.
    std::function<void(QString accountId, QString token)> adoptAccount;
    std::function<void(QString accountId)> setMyId;
    // The session layer, whose fan-out seals what the channel sends.
    std::function<SessionLayer&()> sessionLayer;
    // This installation's device id; none when it cannot be had.
    std::function<QCoro::Task<std::optional<QString>>()> ensureDeviceId;
    // Registers this device's signed record once per run; never fails.
    std::function<QCoro::Task<>()> ensureDeviceRecord;
    // The challenge login asking the user for the account PIN; none when
    // the user cancelled (pin sign-in). `identity` is copied at once.
    std::function<QCoro::Task<std::optional<Credentials>>(RelayApi api, const VelkaniIdentity& identity)> loginWithPin;
    // A first registration of the identity at the relay.
    std::function<QCoro::Task<Credentials>(RelayApi api, std::shared_ptr<const VelkaniIdentity> identity)>
        registerIdentity;
    // The relay reported the account gone.
    std::function<QCoro::Task<>(QString why)> onAccountGone;
    // What account control holds of the account PIN at the relay.
    std::function<bool()> accountPinSet;
    std::function<void(bool on)> setAccountPinSet;
    // The user's sentence for a relay refusal, or none.
    std::function<std::optional<QString>(const std::exception& error)> refusalSentence;
    // What later subsystems do when a channel is built and has connected.
    std::function<void()> flushRingDone;
    std::function<void()> ensureAbuseKey;
};

// What the handler of the live channel's events hands to other families.
struct RelayEventSources {
    std::function<void(const Json& event)> handleTyping;
    std::function<void(const Json& receipt)> handleReceipt;
    std::function<void(const Json& event)> handlePresence;
    // The relay wants a newer build; `until` when the app has expired.
    std::function<void(std::optional<QString> until)> setUpgradeRequired;
    // The lost-device procedure and account control.
    std::function<QCoro::Task<>(Json flag)> onLostFlag;
    std::function<QCoro::Task<>(QString why)> checkLostQuietly;
    std::function<QCoro::Task<>(QString why)> refreshAccountControl;
    std::function<void(const std::optional<QString>& echoPublic, bool echoOpen, const std::optional<QString>& origin)>
        adoptEchoValve;
    // The relay's hold of this device: lifted at a join, a blocked device,
    // or one erased at `atMs` (ms since the epoch).
    std::function<void()> clearHold;
    std::function<void()> holdDeviceBlocked;
    std::function<void(qint64 atMs)> holdUntilErase;
    // The message database can take events: the data is ready, no opening
    // of the database is still loading (its wire ids are what the duplicate
    // check reads) and the app is not locked; and the database is open.
    std::function<bool()> dataReady;
    std::function<bool()> storeOpen;
    // The early inbox keeps an event for the drain; or leaves it with the relay.
    std::function<void(const RelayEvent& event)> offerEarly;
    std::function<void(const RelayEvent& event)> leaveUnacknowledged;
    // The inbound road's handler of one message map; true when the item is
    // to be acknowledged.
    std::function<QCoro::Task<bool>(Json data)> handleIncoming;
    // A code of purpose "app" for the support pass; true when a wait took it.
    std::function<bool(const QString& code, const std::optional<QString>& gate)> offerAppCode;
    // Seeds the official chat when it is missing.
    std::function<QCoro::Task<>()> seedOfficialChat;
    // Places `text` as a notice in the official chat with one more unread,
    // and raises a notification with `alert`; the task ends once the notice
    // and the count are stored. None when there is no official chat.
    std::function<std::optional<QCoro::Task<>>(const QString& text, const QString& alert)> placeOfficialNotice;
};

// The steps of every join that other families own, in the order they start.
struct JoinSteps {
    std::function<void()> resyncProfile;
    std::function<void()> reboxDiscovery;
    std::function<QCoro::Task<>()> ensureLostVerifier;
    std::function<void()> autoUpdatePacks;
    std::function<void()> refreshAllPresence;
    std::function<void()> forgetGoneDevices;
    std::function<void()> forgetRefreshedPeers;
    std::function<QCoro::Task<>()> flushOutbox;
    // Resends every message still sending (also at each redrive tick).
    std::function<QCoro::Task<>()> redriveUndelivered;
    std::function<void()> redriveStoryDeletes;
    // Sends the recovery-piece take-backs that found no connection.
    std::function<void()> sendPendingRevokes;
    std::function<void()> reemitReadReceipts;
    // The delivered receipts a crash may have lost, once a run.
    std::function<void()> reemitTakenReceipts;
    std::function<void()> forgetPeerRetries;
    std::function<QCoro::Task<>()> refreshCorpus;
    std::function<void()> resolveDataRegion;
    std::function<void()> abMaybeOffer;
    // The one-to-one call's phase, which holds the housekeeping back.
    std::function<CallPhase()> callPhase;
};

// What reachability reads of the settings and the platform, and hands to
// held media.
struct LinkSources {
    // The user's low-power setting, for the power log.
    std::function<bool()> lowPower;
    // The platform's power summary; none where the platform has none.
    std::function<std::optional<Json>()> readPowerInfo;
    // Whether the platform reports the link as metered.
    std::function<QCoro::Task<bool>()> readMetered;
    // Connected mode is on.
    std::function<bool()> connectedMode;
    // The link looks metered or not (held media).
    std::function<QCoro::Task<>(bool metered)> noteLinkType;
};

struct RelayHooks {
    RelayAccountSources account;
    RelayEventSources events;
    JoinSteps join;
    LinkSources link;
    // The settings store.
    std::shared_ptr<SecureStore> store;
    // The live channel has joined.
    std::function<bool()> channelLive;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

} // namespace velkani
