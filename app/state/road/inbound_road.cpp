/*
 * Takes one relay item, opens it and answers whether it may be acknowledged or must stay at the
 * relay for another delivery. handle() guards against parallel deliveries and failures; run()
 * opens the seal, filters the sender and decrypts, with take() as a callback that keeps the result
 * before the session moves on. afterDecryption() and handOver() then apply the payload by its
 * route, all sharing one Arrival. A record under the relay id lets resume() answer an item whose
 * session has already moved on. Items that may lack a session start are held and tried again once
 * one opens.
 */
#include "app/state/road/inbound_road.h"
#include "app/state/sync/self_sync_in.h"

#include "app/state/calls/calls_family.h"
#include "app/state/common/relay_url.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_kat.h"
#include "app/crypto/session/franking.h"
#include "app/crypto/session/ratchet_session.h"
#include "app/crypto/session/sealed_sender.h"
#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/diag/event_log.h"
#include "app/models/json_read.h"
#include "app/models/message_clock.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/account/account_family.h"
#include "app/state/account/own_devices.h"
#include "app/state/app_state.h"
#include "app/state/contacts/presence_rules.h"
#include "app/state/groups/groups_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/media/media_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/social/knock_family.h"
#include "app/state/weak_state.h"
#include "app/state/wire/wire_json.h"
#include "app/util/clock.h"

#include <QPointer>
#include <QTimer>

#include <map>

using namespace Qt::StringLiterals;

namespace velkani {

// Where a read payload goes, in the order the receiver tests them.
enum class InboundRoad::Route {
    selfSync,
    transfer,
    deletedAhead,
    group,
    control,
    messagesBlocked,
    laterKind,
    // Unlike the other routes, this one has its payload stored as a message inside take(), so
    // handOver() has no pending record to settle for it.
    text,
};

// What one delivery gathers on its way. It is held by shared pointer because run() and the
// callback it gives to the decryption both work on it: take() fills it, and handOver() and
// finishText() read it later. After a successful take, an empty payload means that the content was
// dropped.
struct InboundRoad::Arrival {
    QString from;
    // Without a relay id the item cannot be acknowledged, held for a start, counted as failing or
    // recorded as taken, so each of those steps tests it first.
    std::optional<QString> relayId;
    std::optional<qint64> relayAt;
    // Filled inside the session turn.
    std::optional<ReceivedPayload> payload;
    // Has meaning once payload is set; until then it is just the default.
    Route route = Route::text;
    // A payload dropped for a wrongly typed member: its text "mid".
    std::optional<QString> droppedWire;
    // The sending device named in the session envelope.
    std::optional<QString> sdev;
    // The text message's conversation (contact id) and what its row became.
    QString contactId;
    // Set by storeText() when the wire id is already held; finishText() then sends the receipt and
    // skips the unread count and the notification.
    bool duplicate = false;
    // Not a session start: a failure to open it may be for want of one.
    bool mayWaitForStart = false;
    // The session starts opened from the sender before its decryption.
    quint64 startsBefore = 0;
    // Already tried again after a start from its sender: that start did not
    // set up what it needs, so its repairs wait for none.
    bool triedAfterStart = false;
};

namespace {

std::optional<QString> textAt(const Json& data, const char* key)
{
    return jsonread::text(jsonread::member(data, key));
}

// An envelope whose type cannot be read gives an empty string instead of an exception. Such an
// item counts as no session start and goes on to the decryption, which decides what becomes of it.
QString envelopeType(const QString& envelope)
{
    try {
        return RatchetSession::typeOf(envelope);
    } catch (const std::exception&) {
        return QString();
    }
}

// Hands the sender's held items to the road again, each acknowledged at the
// relay once it is handled to its end: its first delivery's acknowledgement
// was left open.
QCoro::Task<> retryHeldFrom(InboundRoad& road, AppState& state, QString sender)
{
    // Asks for the layer only if it is already built: without one nothing can have been held.
    InboundLayer* layer = state.inbound().builtInboundLayer();
    if (!layer)
        co_return;
    const LifeToken::Watch life = layer->waits.watch();
    std::vector<Json> held = layer->waits.take(sender);
    if (held.empty())
        co_return;
    state._log(u"msg"_s, u"session_retry"_s, Json { { "from", sender }, { "n", held.size() } });
    for (Json& data : held) {
        // Read before data is moved away below, because the acknowledgement needs it afterwards.
        const std::optional<QString> relayId = textAt(data, "id");
        auto handling = road.handle(std::move(data));
        const InboundEnd end = co_await std::move(handling);
        // The layer may go while an item is handled. The remaining items are then given up here
        // without an acknowledgement, so they stay with the relay.
        if (life.gone())
            co_return;
        // Fetched anew for each item, since the connection may change during the wait. If there is
        // none, the item is already marked as seen by handle(), and its next delivery in this run
        // is just acknowledged.
        RelayChannel* channel = state.relay().channel();
        if (end == InboundEnd::acknowledge && relayId && channel)
            channel->ack(*relayId);
    }
}

// The repairs after a failed decryption retire the session a start from the
// sender sets up, and an item that overtook that start failed only for want
// of it: they wait a while for the start and run only when none opened.
void repairUnlessAStartComes(
    QObject& context, InboundLayer& inbound, const QString& from, const std::optional<QString>& sdev, quint64 starts)
{
    const LifeToken::Watch life = inbound.waits.watch();
    // The count of starts tells whether one opened meanwhile. If it was 2 before the decryption
    // and is still 2 when the timer fires, the repair runs; if it is 3, the repair is skipped and
    // the held item is left to its retry. The context object stops the timer with the state, and
    // the life watch covers a layer dropped earlier.
    QTimer::singleShot(SessionWaits::kStartWaitMs, &context, [life, layer = &inbound, from, sdev, starts] {
        if (life.gone() || layer->waits.startsFrom(from) != starts)
            return;
        auto repairing = layer->repair.afterDecryptFailure(from, sdev);
        Q_UNUSED(repairing);
    });
}

} // namespace

// The start time is that of this object, which is built on first use. It is the upper end of the
// span for which reemitTakenReceipts() repeats receipts.
InboundRoad::InboundRoad(AppState& state) : m_state(state), m_runStartedAt(Clock::instance().nowMs())
{
}

// The wait for the store's data is tied to the state, which outlives a road
// dropped by a wipe.
InboundRoad::~InboundRoad()
{
    QObject::disconnect(m_reemitOnReady);
}

std::optional<qint64> InboundRoad::relayAtMs(const Json& at)
{
    return PresenceRules::relayAtMs(at);
}

std::optional<qint64> InboundRoad::inSentAt(const Json& claimed, std::optional<qint64> relayAtMs)
{
    return MessageClock::clampSentAt(Clock::instance().nowMs(), relayAtMs, claimed);
}

// Keeps one relay id from being worked on twice at once and turns an exception into a leave, so
// that the item comes again. Acknowledge is returned only when run() ended with it. Items without
// a relay id pass through without these guards.
QCoro::Task<InboundEnd> InboundRoad::handle(Json data)
{
    const QPointer<AppState> state(&m_state);
    const std::optional<QString> relayId = textAt(data, "id");
    // The first delivery is still at work and will give the answer; acknowledging here could lose
    // the item if that one fails.
    if (relayId && m_inFlight.contains(*relayId))
        co_return InboundEnd::leave;
    if (relayId)
        m_inFlight.insert(*relayId);
    InboundEnd end = InboundEnd::leave;
    try {
        auto running = run(std::move(data));
        end = co_await std::move(running);
    } catch (const std::exception& error) {
        if (!state)
            co_return InboundEnd::leave;
        m_state._log(u"error"_s, u"inbound_failed"_s, Json { { "err", EventLog::errorType(error) } });
    }
    if (!state)
        co_return InboundEnd::leave;
    if (relayId) {
        // Must come before the retry below: the retry may hand this same item to handle(), which
        // would turn it away as still in flight.
        m_inFlight.remove(*relayId);
        // Handled to its end: a redelivery within this run is only acknowledged.
        if (end == InboundEnd::acknowledge) {
            m_seen.set(*relayId, 1);
        } else if (InboundLayer* layer = m_state.inbound().builtInboundLayer();
                   layer && layer->waits.missedStart(*relayId)) {
            // The start it may have needed opened while it was judged.
            auto retrying = retryHeldFrom(*this, m_state, layer->waits.senderOf(*relayId));
            Q_UNUSED(retrying);
        }
    }
    co_return end;
}

// The order of the checks matters. The seal is opened first, because it replaces both the sender
// and the ciphertext, and the block, the lookup of an earlier take and the session must all go by
// the sealed sender and not by the one the relay named.
QCoro::Task<InboundEnd> InboundRoad::run(Json data)
{
    const QPointer<AppState> state(&m_state);
    AppState& s = m_state;
    // A member that gives no text becomes an empty string, which the sender and ciphertext check
    // further down drops unless a seal supplies the real values.
    QString from = textAt(data, "from").value_or(QString());
    QString ciphertext = textAt(data, "ciphertext").value_or(QString());
    const std::optional<QString> relayId = textAt(data, "id");
    // Knocks go their own way before the sender checks and the session, and are acknowledged once
    // _onKnock() has finished without an exception.
    if (textAt(data, "type") == u"knock" && ciphertext.startsWith(u"kn1.")) {
        auto knocking = s.knocks()._onKnock(ciphertext);
        co_await std::move(knocking);
        co_return InboundEnd::acknowledge;
    }
    if (SealedSender::isSealed(ciphertext)) {
        auto opening = s.inbound().inboundLayer().opening.open(ciphertext);
        const std::optional<SealedOpened> opened = co_await std::move(opening);
        alive(state);
        if (!opened) {
            s._log(u"security"_s, u"sealed_open_fail"_s, Json { { "id", relayId.value_or(QString()) } });
            auto judging = poisonOrLeaveSealed();
            co_return co_await std::move(judging);
        }
        from = opened->from;
        ciphertext = opened->inner;
        if (!m_sealedPeers.contains(from)) {
            m_sealedPeers.insert(from);
            s._log(u"crypto"_s, u"sealed_in"_s, Json { { "peer", from } });
        }
    }
    // Without an account nothing can be decrypted yet, so the item waits at the relay.
    if (!s.identity() || !s.values().accountId)
        co_return InboundEnd::leave;
    // A sender the relay or the seal names wrongly can never be answered.
    if (!RelayUrl::isValidAccountId(from) || ciphertext.isEmpty()) {
        s._log(u"security"_s, u"bad_sender_dropped"_s, Json { { "id", relayId.value_or(QString()) } });
        co_return InboundEnd::acknowledge;
    }
    // Already handled to its end in this run. Decrypting it again would fail, as its session has
    // moved on.
    if (relayId && m_seen.contains(*relayId))
        co_return InboundEnd::acknowledge;
    // Acknowledged without a receipt, so the item does not come back and this path tells the
    // sender nothing.
    if (s.isBlocked(from)) {
        s._log(u"trust"_s, u"blocked_drop"_s, Json { { "from", from } });
        co_return InboundEnd::acknowledge;
    }
    auto arrival = std::make_shared<Arrival>();
    arrival->from = from;
    arrival->relayId = relayId;
    if (const Json* at = jsonread::member(data, "at"))
        arrival->relayAt = relayAtMs(*at);
    if (relayId) {
        // Taken before a crash or a lost acknowledgement: its session has
        // moved on, so it is answered from what was kept instead.
        auto finding = s.messageStore().inboundTake(*relayId);
        std::optional<InboundTake> taken = co_await std::move(finding);
        alive(state);
        // A record counts only for the same sender. If the relay id was recorded for someone else,
        // the item is decrypted as a new one.
        if (taken && taken->sender == from) {
            auto resuming = resume(arrival, std::move(*taken));
            co_return co_await std::move(resuming);
        }
    }
    // The unwrapped envelope serves just to read its type; the decryption below gets the
    // ciphertext still wrapped.
    const QString envelope = SealedOpening::unwrapPv(ciphertext);
    const bool startsSession = envelopeType(envelope) == u"pkm"_s;
    SessionWaits& waits = s.inbound().inboundLayer().waits;
    const LifeToken::Watch waitsLife = waits.watch();
    // Read before the decryption waits, so that a start opening in the meantime shows up as a
    // difference in the count.
    const quint64 startsBefore = waits.startsFrom(from);
    // Called with the plaintext during the decryption. Its answer says whether the content is
    // safely kept; if it is false, the session must not move on, or the item could not be opened
    // at its next delivery.
    RatchetDecryption::Take taking
        = [this, arrival](QByteArray plaintext) { return take(arrival, std::move(plaintext)); };
    auto decrypting = s.inbound().inboundLayer().decryption.decrypt(from, ciphertext, std::move(taking));
    Decrypted decrypted = co_await std::move(decrypting);
    alive(state);
    if (decrypted.takeFailed) {
        // Not a decryption failure: the session stayed as it was and the
        // relay keeps the item for the next delivery.
        s._log(u"msg"_s, u"inbound_store_failed"_s, Json { { "from", from } });
        co_return InboundEnd::leave;
    }
    // Three outcomes without plaintext: a key that is gone and a poisoned item are acknowledged,
    // as another delivery would not help, while any other failure is judged by decryptFailed() and
    // may be held.
    if (!decrypted.plaintext) {
        if (decrypted.keyGone) {
            s._log(u"msg"_s, u"key_gone_dropped"_s, Json { { "from", from } });
            co_return InboundEnd::acknowledge;
        }
        if (decrypted.poison) {
            s._log(u"error"_s, u"poison_dropped"_s, Json { { "from", from } });
            co_return InboundEnd::acknowledge;
        }
        s._log(u"error"_s, u"decrypt_fail"_s,
            Json { { "from", from }, { "t", envelopeType(envelope) }, { "sdev", decrypted.sdev.has_value() } });
        // A session start cannot be waiting for itself, and an item without a relay id could not
        // be held under any name.
        arrival->mayWaitForStart = relayId && !startsSession;
        arrival->triedAfterStart = relayId && waits.triedAfterStart(*relayId);
        arrival->startsBefore = startsBefore;
        auto judging = decryptFailed(arrival, std::move(decrypted));
        const InboundEnd end = co_await std::move(judging);
        // It may need a start from its sender that has not opened yet, and
        // is tried again once one has.
        if (end == InboundEnd::leave && arrival->mayWaitForStart && !waitsLife.gone()) {
            waits.hold(*relayId, from, std::move(data), startsBefore);
            alive(state)._log(u"msg"_s, u"held_for_session"_s, Json { { "from", from } });
        }
        co_return end;
    }
    // Noted before the payload is applied, so that a repair timer firing in the meantime already
    // sees the new start and stands down.
    if (startsSession && !waitsLife.gone())
        waits.noteStart(from);
    auto continuing = afterDecryption(arrival, std::move(decrypted));
    const InboundEnd end = co_await std::move(continuing);
    if (startsSession) {
        // After the start is handled, so that what it set up comes first.
        auto retrying = retryHeldFrom(*this, alive(state), from);
        Q_UNUSED(retrying);
    }
    co_return end;
}

// Decides about a sealed item that did not open. With an identity and a passing self-test the
// fault lies with the item, which is dropped; otherwise it lies on this side, and the item is
// left.
QCoro::Task<InboundEnd> InboundRoad::poisonOrLeaveSealed()
{
    const QPointer<AppState> state(&m_state);
    // Without the identity or a passing self-test nothing could open it:
    // the relay keeps it for when they are there.
    if (!m_state.identity() || !m_state.values().accountId)
        co_return InboundEnd::leave;
    auto testing = PqKat::run();
    const PqKatResult selfTest = co_await std::move(testing);
    alive(state);
    if (!selfTest.passed)
        co_return InboundEnd::leave;
    m_state._log(u"error"_s, u"poison_dropped"_s, Json { { "from", "sealed" } });
    co_return InboundEnd::acknowledge;
}

// Starts the repair that fits the failure, then counts it against the relay id. The answer is
// leave until the count reaches kPoisonFailures; that failure acknowledges the item and so drops
// it.
QCoro::Task<InboundEnd> InboundRoad::decryptFailed(std::shared_ptr<Arrival> arrival, Decrypted decrypted)
{
    const QPointer<AppState> state(&m_state);
    AppState& s = m_state;
    const QString from = arrival->from;
    InboundLayer& inbound = s.inbound().inboundLayer();
    // Only a new contact's first items overtake its start. For a known
    // sender the repairs run at once: the re-sending they ask of it skips
    // what another device of this account has confirmed meanwhile.
    if (arrival->mayWaitForStart && !arrival->triedAfterStart && !s.hasContact(from)) {
        repairUnlessAStartComes(s, inbound, from, decrypted.sdev, arrival->startsBefore);
    } else if (!decrypted.sdev) {
        // Without a sending device there is no single session to rekey, so the repairs address the
        // account as a whole.
        auto nudging = inbound.repair.maybeNudgeDevlist(from);
        auto reinit = inbound.repair.maybeReinitLegacy(from);
        Q_UNUSED(nudging);
        Q_UNUSED(reinit);
    } else {
        auto rekeying = inbound.repair.maybeRekey(from, *decrypted.sdev);
        Q_UNUSED(rekeying);
    }
    if (!decrypted.sdev) {
        const qint64 now = Clock::instance().nowMs();
        if (s.account().ownDevices().devices().size() >= 2 && now - m_deviceRefreshAt > kDeviceRefreshSpacingMs) {
            // Set before the refresh starts, so that a burst of failing items causes one refresh
            // and not one for each item.
            m_deviceRefreshAt = now;
            auto refreshing = s.account()._ensureDeviceRecord();
            Q_UNUSED(refreshing);
        }
    }
    if (!arrival->relayId)
        co_return InboundEnd::leave;
    // Counted on disk, so that an item that never opens is dropped even
    // when every try ends in a restart.
    const QString relayId = *arrival->relayId;
    auto counting = s.messageStore().countInboundFailure(relayId);
    const int failures = co_await std::move(counting);
    alive(state);
    if (failures < kPoisonFailures) {
        // A copy in memory, by which afterDecryption() knows that there is a stored count to
        // remove once the item opens after all.
        m_failures.set(relayId, failures);
        co_return InboundEnd::leave;
    }
    m_failures.remove(relayId);
    auto forgetting = s.messageStore().forgetInboundFailure(relayId);
    co_await std::move(forgetting);
    alive(state)._log(u"error"_s, u"poison_dropped"_s, Json { { "from", from } });
    co_return InboundEnd::acknowledge;
}

// Finishes an item recorded on an earlier delivery, without decrypting it. No pending payload
// means that it was fully applied and at most its receipt is missing. Otherwise the kept plaintext
// goes through take() and handOver() again; afterDecryption() is skipped, so arrival->sdev stays
// empty here.
QCoro::Task<InboundEnd> InboundRoad::resume(std::shared_ptr<Arrival> arrival, InboundTake taken)
{
    const QPointer<AppState> state(&m_state);
    if (!taken.pending) {
        deliveredReceipt(arrival->from, taken.wire);
        m_state._log(u"msg"_s, u"taken_again"_s, Json { { "from", arrival->from } });
        co_return InboundEnd::acknowledge;
    }
    // Decrypted and kept, but not yet applied when the last run ended.
    auto taking = take(arrival, std::move(*taken.pending));
    const bool kept = co_await std::move(taking);
    alive(state);
    if (!kept)
        co_return InboundEnd::leave;
    if (!arrival->payload) {
        deliveredReceipt(arrival->from, arrival->droppedWire);
        co_return InboundEnd::acknowledge;
    }
    auto handing = handOver(std::move(arrival));
    co_return co_await std::move(handing);
}

// Runs inside the decryption, before the session moves on. True means that the content is kept or
// deliberately dropped and the session may advance; false makes run() leave the item for another
// delivery. Nothing is applied here beyond storing a text, so the work for the other routes
// belongs in handOver().
QCoro::Task<bool> InboundRoad::take(std::shared_ptr<Arrival> arrival, QByteArray plaintext)
{
    const std::optional<QString>& own = m_state.values().accountId;
    std::optional<ReceivedPayload> payload = readMessagePayload(plaintext, own && arrival->from == *own);
    if (!payload) {
        // Dropped; a message with a text wire id still hears it arrived.
        if (const std::optional<Json> parsed = decodeWire(plaintext); parsed && parsed->is_object())
            arrival->droppedWire = textAt(*parsed, "mid");
        m_state._log(u"msg"_s, u"payload_dropped"_s,
            Json { { "from", arrival->from }, { "mid", arrival->droppedWire.has_value() } });
        // A dropped payload is recorded too, with nothing pending, so that a redelivery is
        // answered from the record and not decrypted again.
        auto keeping = keepTaken(takeOf(*arrival, arrival->droppedWire, std::nullopt));
        co_return co_await std::move(keeping);
    }
    arrival->route = routeOf(*arrival, *payload);
    arrival->payload = std::move(payload);
    if (arrival->route != Route::text) {
        // Kept with its payload before the session moves on, so that a
        // crash before it is applied leaves it to be applied on its next
        // delivery.
        auto keeping = keepTaken(takeOf(*arrival, arrival->payload->wireId, std::move(plaintext)));
        co_return co_await std::move(keeping);
    }
    auto storing = storeText(arrival);
    co_return co_await std::move(storing);
}

// Builds the record that resume() reads later. An empty pending means that nothing is left to
// apply; a filled one holds the plaintext still to be handed over.
std::optional<InboundTake> InboundRoad::takeOf(
    const Arrival& arrival, const std::optional<QString>& wire, std::optional<QByteArray> pending)
{
    if (!arrival.relayId)
        return std::nullopt;
    return InboundTake { *arrival.relayId, arrival.from, wire, std::move(pending) };
}

QCoro::Task<bool> InboundRoad::keepTaken(std::optional<InboundTake> take)
{
    // Without a relay id there is no redelivery to recognise, so having nothing to keep counts as
    // success.
    if (!take)
        co_return true;
    auto keeping = m_state.messageStore().keepInboundTake(std::move(*take));
    co_return co_await std::move(keeping);
}

// The order of the tests is the rule. Self-sync and transfer come before everything else, and
// group and control come before the partial block: from an account with that block a group message
// still reaches its group, while a direct text ends in messagesBlocked.
InboundRoad::Route InboundRoad::routeOf(const Arrival& arrival, const ReceivedPayload& payload)
{
    switch (payload.kind) {
    case PayloadKind::selfSync:
        return Route::selfSync;
    case PayloadKind::transfer:
        return Route::transfer;
    default:
        break;
    }
    // A control or group metadata payload is never treated as a deleted message, even if its wire
    // id was deleted ahead.
    const bool plain = !payload.members.contains("ctl") && !payload.members.contains("grp_meta");
    if (plain && m_state.inbound().controlEffects().wasDeletedAhead(arrival.from, payload.wireId))
        return Route::deletedAhead;
    if (payload.kind == PayloadKind::group)
        return Route::group;
    if (payload.kind == PayloadKind::control)
        return Route::control;
    if (m_state.blocksMessages(arrival.from))
        return Route::messagesBlocked;
    return payload.kind == PayloadKind::text ? Route::text : Route::laterKind;
}

Conversation* InboundRoad::conversationOf(const QString& contactId)
{
    return m_state.loadedConversation(contactId);
}

// Puts the text into its conversation in memory, then writes the row and the take record in one
// call. It returns false when either cannot be done, which keeps the item at the relay. Receipt,
// notification and the stored unread count wait for finishText(), after the session has moved on.
QCoro::Task<bool> InboundRoad::storeText(std::shared_ptr<Arrival> arrival)
{
    const QPointer<AppState> state(&m_state);
    AppState& s = m_state;
    if (!s.loadedConversations())
        co_return false;
    const ReceivedPayload& payload = *arrival->payload;
    const QString& from = arrival->from;
    const std::optional<QString>& wire = payload.wireId;
    const qint64 bits = payload.deniedPerms;
    s._maybeUnarchive(from);
    Conversation& conversation = s._connectedConversationFor(from, true, payload.preAuth);
    // The id is kept and not the reference, because the conversation list may be replaced during
    // the waits below.
    arrival->contactId = conversation.contact().id();
    s._clearPreAuthOut(from);
    // Saved before the duplicate check, so that a second copy of a message can still add
    // restrictions to the first.
    if (bits != 0 && wire) {
        auto denying = s.messageStore().addMessagePerms(*wire, bits);
        co_await std::move(denying);
        alive(state)._log(u"trust"_s, u"nosave_recv"_s, Json { { "wire", *wire }, { "p", bits } });
    }
    Conversation* chat = conversationOf(arrival->contactId);
    if (!chat)
        co_return false;
    if (AppState::_alreadyHaveWire(*chat, wire)) {
        if (bits != 0) {
            chat->addPermsToWire(wire, bits);
            s.notifyListeners();
        }
        arrival->duplicate = true;
        // The second copy has a relay id of its own, which needs its own record to be answered on
        // redelivery.
        auto keeping = keepTaken(takeOf(*arrival, wire, std::nullopt));
        co_return co_await std::move(keeping);
    }
    const qint64 now = Clock::instance().nowMs();
    Message message(s.ids().nextInboundId(), false, payload.text, now);
    // The sender's claimed time is not taken as it stands but clamped by this device's clock and
    // the relay's time. A missing "sts" is passed on as null.
    message.setSentAt(inSentAt(payload.members.value("sts", Json()), arrival->relayAt));
    message.setViewOnce(payload.viewOnce);
    message.setWireId(wire);
    message.setReplyToText(payload.replyText);
    message.setReplyToWire(payload.replyWire);
    message.setForwardHops(payload.forwardHops);
    message.setPerms(bits);
    if (!payload.viewOnce)
        message.setLinkPreview(payload.linkPreview);
    // The ttl is in seconds and counts from the arrival on this device, not from sending: with now
    // at 1000000 and a ttl of 60, the message expires at 1060000.
    if (payload.ttl)
        message.setExpiresAt(now + *payload.ttl * 1000);
    // Copied now, because the message is moved into the store call and the id is needed to undo
    // the placement.
    const QString messageId = message.id();
    s.placement().placeMessage(*chat, message);
    chat->setTyping(false);
    chat->setUnread(chat->unread() + 1);
    auto inserting = s.messageStore().insertMessage(
        arrival->contactId, std::move(message), true, takeOf(*arrival, wire, std::nullopt));
    const bool stored = co_await std::move(inserting);
    alive(state);
    if (stored)
        co_return true;
    // The row is not there: the message leaves memory too, so that its
    // next delivery is not taken for a duplicate.
    if (Conversation* after = conversationOf(arrival->contactId)) {
        after->messages().removeIf([&messageId](const Message& m) { return m.id() == messageId; });
        // The count may have been cleared while the row was being written, and without the lower
        // bound it would become -1.
        after->setUnread(std::max(0, after->unread() - 1));
    }
    s.notifyListeners();
    co_return false;
}

// Does what needs a fresh decryption before the payload is handed over: clears the failure count,
// checks the franking, learns the sender's handle and status, and passes on the sending device.
// Learning and nudging run detached and do not delay the acknowledgement.
QCoro::Task<InboundEnd> InboundRoad::afterDecryption(std::shared_ptr<Arrival> arrival, Decrypted decrypted)
{
    const QPointer<AppState> state(&m_state);
    AppState& s = m_state;
    const QString& from = arrival->from;
    if (arrival->relayId && m_failures.count(*arrival->relayId) > 0) {
        m_failures.remove(*arrival->relayId);
        auto forgetting = s.messageStore().forgetInboundFailure(*arrival->relayId);
        co_await std::move(forgetting);
        alive(state);
    }
    InboundLayer& inbound = s.inbound().inboundLayer();
    if (!arrival->payload) {
        if (arrival->droppedWire)
            deliveredReceipt(from, arrival->droppedWire);
        co_return InboundEnd::acknowledge;
    }
    const ReceivedPayload& payload = *arrival->payload;
    // A newer envelope version is just logged; the payload is still handled with the members that
    // could be read.
    if (payload.envelopeVersion && *payload.envelopeVersion > 1)
        s._log(u"msg"_s, u"envelope_future"_s, Json { { "v", *payload.envelopeVersion } });
    if (payload.members.is_object() && !payload.members.empty())
        inbound.learning.verifyFranking(from, payload.members);
    auto learningHandle = inbound.learning.learnHandle(from, payload.handle);
    auto learningStatus = inbound.learning.learnStatus(from, payload.status);
    Q_UNUSED(learningHandle);
    Q_UNUSED(learningStatus);
    if (!decrypted.sdev) {
        auto nudging = inbound.repair.maybeNudgeDevlist(from);
        Q_UNUSED(nudging);
    }
    arrival->sdev = decrypted.sdev;
    auto handing = handOver(std::move(arrival));
    co_return co_await std::move(handing);
}

// Applies the payload by the route chosen in take(), which must have set it. If a handler throws,
// the pending record is not settled, and the next delivery comes back here through resume(). A
// handler may therefore see the same payload twice and has to bear that.
QCoro::Task<InboundEnd> InboundRoad::handOver(std::shared_ptr<Arrival> arrival)
{
    const QPointer<AppState> state(&m_state);
    AppState& s = m_state;
    const QString& from = arrival->from;
    const ReceivedPayload& payload = *arrival->payload;
    switch (arrival->route) {
    case Route::selfSync:
        // A payload without an "ss" object has no effect but is still settled and acknowledged, as
        // it would be no better next time.
        if (const Json* copy = jsonread::member(payload.members, "ss"); copy && copy->is_object()) {
            SelfSyncIn copies(s);
            auto applying = copies._handleSelfSync(*copy, arrival->relayAt);
            co_await std::move(applying);
        }
        break;
    case Route::transfer:
        if (const Json* xf = jsonread::member(payload.members, "xf"); xf && xf->is_object())
            s.calls().transfer()._handleTransfer(*xf, arrival->sdev);
        break;
    case Route::deletedAhead:
        // Only direct messages are answered with a receipt here; group messages are dropped
        // without one.
        if (!payload.members.contains("grp"))
            deliveredReceipt(from, payload.wireId);
        s._log(u"msg"_s, u"late_after_delete_drop"_s, Json { { "from", from } });
        break;
    case Route::group: {
        GroupEnvelope envelope { from, payload, arrival->relayAt, Frank::material(payload.members) };
        auto handling = s.groups().inbound().handle(std::move(envelope));
        co_await std::move(handling);
        break;
    }
    case Route::control: {
        auto applying = s.inbound()._applyControl(from, *payload.object("ctl"), arrival->relayAt);
        co_await std::move(applying);
        break;
    }
    case Route::messagesBlocked:
        // The picture and the face card still follow the contact.
        s.specialKinds().handlePictures(from, payload);
        s._log(u"trust"_s, u"msg_block_drop"_s, Json { { "from", from } });
        break;
    case Route::laterKind:
        s._log(u"msg"_s, u"kind_taken"_s, Json { { "from", from } });
        if (SpecialKindsIn::handles(payload.kind)) {
            auto handling = s._handleSpecialKind(from, payload, arrival->relayAt);
            co_await std::move(handling);
        } else if (payload.kind == PayloadKind::media) {
            auto handling = s.media()._handleIncomingMedia(from, payload, arrival->relayAt);
            co_await std::move(handling);
        }
        break;
    case Route::text:
        finishText(*arrival);
        break;
    }
    // Settled after the handler has finished, never before: a crash in between then repeats the
    // work instead of losing it. The text route is left out because its record was written with
    // nothing pending.
    if (arrival->route != Route::text && arrival->relayId) {
        auto settling = alive(state).messageStore().settleInboundTake(*arrival->relayId);
        co_await std::move(settling);
    }
    co_return InboundEnd::acknowledge;
}

// The visible half of a text's arrival, run once the row is stored and the session has moved on. A
// duplicate gets just its receipt, since the sender may have missed the first one. If the
// conversation has gone in the meantime, nothing more is done.
void InboundRoad::finishText(const Arrival& arrival)
{
    AppState& s = m_state;
    const ReceivedPayload& payload = *arrival.payload;
    const std::optional<QString>& wire = payload.wireId;
    if (arrival.duplicate) {
        deliveredReceipt(arrival.from, wire);
        return;
    }
    Conversation* chat = conversationOf(arrival.contactId);
    if (!chat)
        return;
    MessageStore& store = s.messageStore();
    const std::optional<Json> frank = Frank::material(payload.members);
    // The franking material is kept only where there is a wire id to file it under and a text that
    // stays; view-once messages are left out.
    if (frank && wire && !payload.viewOnce && !payload.text.isEmpty() && !OfficialAccount::isOfficial(arrival.from)) {
        auto keeping = store.keepFrank(arrival.contactId, arrival.from, *wire, *frank);
        Q_UNUSED(keeping);
    }
    auto counting = store.setUnread(arrival.contactId, chat->unread());
    Q_UNUSED(counting);
    s.notifyListeners();
    s._log(u"msg"_s, u"recv"_s, Json { { "from", arrival.from }, { "wire", wire.value_or(QString()) } });
    deliveredReceipt(arrival.from, wire);
    // The notification for a view-once message must not show its text, so it gets no preview.
    const std::optional<QString> preview = payload.viewOnce ? std::nullopt : std::optional<QString>(payload.text);
    s._maybeNotifyMessage(*chat, preview, false, wire);
}

// Sends the delivered receipts again for items taken shortly before this road was built, as they
// may have been lost when the last run ended. It does so at most once for each road.
QCoro::Task<> InboundRoad::reemitTakenReceipts()
{
    if (m_receiptsReemitted)
        co_return;
    if (!m_state.messageStore().isOpen()) {
        // The first join of a run may come before the database opened: the
        // receipts go once its data is ready.
        if (!m_reemitOnReady) {
            m_reemitOnReady = QObject::connect(&m_state, &AppState::changed, &m_state, [this] {
                // The signal also fires for other changes, so both conditions are tested each
                // time, and the connection is dropped once they hold.
                if (!m_state.values().dataReady || !m_state.messageStore().isOpen())
                    return;
                QObject::disconnect(m_reemitOnReady);
                auto reemitting = reemitTakenReceipts();
                Q_UNUSED(reemitting);
            });
        }
        co_return;
    }
    // Set before the first wait, so that a second call during the lookup does not send the
    // receipts twice.
    m_receiptsReemitted = true;
    const QPointer<AppState> state(&m_state);
    auto finding = m_state.messageStore().inboundTakesBetween(m_runStartedAt - kReceiptReemitWindowMs, m_runStartedAt);
    const std::vector<InboundTake> taken = co_await std::move(finding);
    if (!state || taken.empty())
        co_return;
    // One batch for each sender: takes w1 and w3 from A and w2 from B become the batches [w1, w3]
    // and [w2], while the log counts 3.
    std::map<QString, QStringList> wiresBySender;
    for (const InboundTake& take : taken)
        wiresBySender[take.sender].append(*take.wire);
    for (const auto& [sender, wires] : wiresBySender)
        m_state.inbound()._receiptOutBatch(sender, wires, u"delivered"_s);
    m_state._log(u"msg"_s, u"receipts_reemit"_s, Json { { "n", taken.size() } });
}

// Does nothing without a wire id, as there is no message the receipt could name; callers may pass
// the optional unchecked.
void InboundRoad::deliveredReceipt(const QString& to, const std::optional<QString>& wire)
{
    if (!wire)
        return;
    m_state.inbound()._receiptOut(to, wire);
    m_state._log(u"msg"_s, u"receipt_out"_s, Json { { "to", to }, { "kind", "delivered" } });
}

} // namespace velkani
