/*
 * Sorts a decoded payload by its kind and either passes it on or turns it into a chat message.
 * handle() sends stories and pictures to the inbound handlers and gives the other kinds to read(),
 * which checks the kind object and builds the text, preview and log label. store() then places the
 * message in the loaded chat, writes it to the message store, and only afterwards tells listeners,
 * sends the receipt and notifies. The moods kept here are filled on that same path.
 */
#include "app/state/road/special_kinds_in.h"
#include "app/state/common/relay_url.h"

#include "app/data/message_store.h"
#include "app/l10n/lang.h"
#include "app/models/json_read.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "app/state/common/stored_control_texts.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/road/inbound_road.h"
#include "app/state/weak_state.h"
#include "app/util/clock.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

QString jsonText(const Json& json)
{
    return QString::fromStdString(json.dump());
}

// Integers and fractions are both accepted, but a number sent as a string counts as absent.
std::optional<double> realAt(const Json& map, const char* key)
{
    const Json* value = jsonread::member(map, key);
    if (!value || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

} // namespace

SpecialKindsIn::SpecialKindsIn(AppState& state) : m_state(state)
{
}

// Each kind listed here needs a branch in handle() or read(); one without either would end in
// read()'s default and be dropped as invalid.
bool SpecialKindsIn::handles(PayloadKind kind)
{
    switch (kind) {
    case PayloadKind::story:
    case PayloadKind::profile:
    case PayloadKind::face:
    case PayloadKind::location:
    case PayloadKind::contactShare:
    case PayloadKind::expression:
    case PayloadKind::payment:
        return true;
    default:
        return false;
    }
}

QString SpecialKindsIn::encodeContactCard(const QString& acc, const QString& label)
{
    return jsonText(Json { { "acc", acc }, { "label", label } });
}

// The two objects are looked at independently, so one payload can deliver both. The tasks are
// started but not awaited: the caller goes on without waiting for either to finish.
void SpecialKindsIn::handlePictures(const QString& from, const ReceivedPayload& payload)
{
    if (const Json* profile = payload.object("profile")) {
        auto handling = m_state.inbound().peerPictures().handleProfile(from, *profile);
        Q_UNUSED(handling);
    }
    if (const Json* face = payload.object("face")) {
        auto handling = m_state.inbound().peerPictures().handleFaceCard(from, *face);
        Q_UNUSED(handling);
    }
}

// Returns none when a required field is missing or does not read, which handle() takes as an
// invalid kind. The kind's object is dereferenced directly, so payload.kind may name a kind only
// when its object is present.
std::optional<SpecialKindsIn::KindMessage> SpecialKindsIn::read(const ReceivedPayload& payload)
{
    switch (payload.kind) {
    case PayloadKind::payment: {
        const Json& pay = *payload.object("pay");
        const std::optional<QString> vpa = jsonread::textAt(pay, "vpa");
        const Json* amount = jsonread::member(pay, "am");
        if (!vpa || vpa->isEmpty() || !amount)
            return std::nullopt;
        // The address must be non-empty and the amount present; the note may be missing and
        // becomes an empty string. A request starts out unpaid.
        const Json text { { "vpa", *vpa }, { "am", jsonread::textForm(amount) },
            { "note", jsonread::textAt(pay, "note").value_or(QString()) }, { "paid", false } };
        return KindMessage { MediaKind::pay, jsonText(text), tx(u"Payment request"_s), u"pay"_s, std::nullopt };
    }
    case PayloadKind::expression: {
        const std::optional<MmRef> ref = MmRef::fromWire(*payload.object("mm"));
        if (!ref)
            return std::nullopt;
        // The reference travels twice: encoded as the message's text, and as it is for store(),
        // which needs it for the mood.
        return KindMessage { MediaKind::expression, ref->encode(), tx(u"🎭 Reaction"_s), std::nullopt, ref };
    }
    case PayloadKind::contactShare: {
        const Json& share = *payload.object("cshare");
        const std::optional<QString> acc = jsonread::textAt(share, "acc");
        if (!acc || !RelayUrl::isValidAccountId(acc->trimmed()))
            return std::nullopt;
        const QString card = encodeContactCard(*acc, jsonread::textAt(share, "label").value_or(QString()));
        return KindMessage { MediaKind::contact, card, tx(u"👤 Contact"_s), std::nullopt, std::nullopt };
    }
    case PayloadKind::location: {
        const Json& loc = *payload.object("loc");
        const std::optional<double> lat = realAt(loc, "lat");
        const std::optional<double> lon = realAt(loc, "lon");
        if (!lat || !lon)
            return std::nullopt;
        const qint64 live = jsonread::number(jsonread::member(loc, "live")).value_or(0);
        // A missing "live" counts as 0 and gives a plain location; a value of 1 or more gives a
        // live one that carries the value.
        const QString text = live < 1 ? plainLocationText(*lat, *lon) : liveLocationText(*lat, *lon, live);
        return KindMessage { MediaKind::location, text, tx(u"Location"_s), u"loc"_s, std::nullopt };
    }
    default:
        return std::nullopt;
    }
}

QCoro::Task<> SpecialKindsIn::handle(QString from, ReceivedPayload payload, std::optional<qint64> relayAtMs)
{
    switch (payload.kind) {
    case PayloadKind::story: {
        auto handling = m_state.inbound().incomingStory().handle(from, *payload.object("story"));
        co_await std::move(handling);
        co_return;
    }
    case PayloadKind::profile:
        m_state.calls().sounds()._learnCallerTune(from, payload.callerTune);
        handlePictures(from, payload);
        co_return;
    case PayloadKind::face:
        handlePictures(from, payload);
        co_return;
    default:
        break;
    }
    std::optional<KindMessage> kind = read(payload);
    if (!kind) {
        m_state._log(u"msg"_s, u"kind_invalid_drop"_s, Json { { "from", from } });
        deliveredReceipt(from, payload.wireId);
        co_return;
    }
    auto storing = store(std::move(from), std::move(payload), relayAtMs, std::move(*kind));
    co_await std::move(storing);
}

// Everything from the duplicate check to the insert runs without a suspension, so no other work on
// the main thread can come between checking and placing.
QCoro::Task<> SpecialKindsIn::store(
    QString from, ReceivedPayload payload, std::optional<qint64> relayAtMs, KindMessage kind)
{
    // The state can go away while this coroutine waits, so it is watched here and checked through
    // alive() before it is used again.
    const QPointer<AppState> state(&m_state);
    AppState& s = m_state;
    if (!s.loadedConversations())
        co_return;
    // This refers into the coroutine's own payload parameter, which lives in its frame, so it
    // stays valid across the wait.
    const std::optional<QString>& wire = payload.wireId;
    s._maybeUnarchive(from);
    const QString contactId = s._connectedConversationFor(from, true, payload.preAuth).contact().id();
    Conversation* chat = s.loadedConversation(contactId);
    if (!chat)
        co_return;
    // A repeat is neither placed nor counted as unread again, but it is still answered with a
    // receipt.
    if (AppState::_alreadyHaveWire(*chat, wire)) {
        deliveredReceipt(from, wire);
        co_return;
    }
    const qint64 now = Clock::instance().nowMs();
    Message message(s.ids().nextInboundId(), false, kind.text, now);
    message.setSentAt(InboundRoad::inSentAt(payload.members.value("sts", Json()), relayAtMs));
    message.setWireId(wire);
    message.setMediaKind(kind.kind);
    // A payment request takes over neither the reply fields nor the expiry, even when the payload
    // has them.
    if (kind.kind != MediaKind::pay) {
        message.setReplyToText(payload.replyText);
        message.setReplyToWire(payload.replyWire);
        // The lifetime is in seconds and runs from arrival, not from sending: a ttl of 30 expires
        // 30,000 ms after `now`.
        if (payload.ttl)
            message.setExpiresAt(now + *payload.ttl * 1000);
    }
    s.placement().placeMessage(*chat, message);
    if (kind.kind == MediaKind::pay || kind.kind == MediaKind::location)
        chat->setTyping(false);
    else
        chat->removeTypingMember(from);
    chat->setUnread(chat->unread() + 1);
    // Copied out because `chat` is not used after the wait, when the loaded conversations may have
    // changed.
    const int unread = chat->unread();
    auto inserting = s.messageStore().insertMessage(contactId, std::move(message));
    // Waiting here keeps the delivered receipt behind the insert, so the sender does not hear of
    // delivery while the message is still being written.
    co_await std::move(inserting);
    alive(state);
    auto counting = s.messageStore().setUnread(contactId, unread);
    Q_UNUSED(counting);
    // The mood is noted before listeners hear of the message, so an avatar
    // that redraws on this notification finds it.
    if (kind.mm)
        noteMood(from, *kind.mm);
    s.notifyListeners();
    if (kind.logKind)
        s._log(u"msg"_s, u"recv"_s,
            Json { { "from", from }, { "wire", wire.value_or(QString()) }, { "kind", *kind.logKind } });
    deliveredReceipt(from, wire);
    // Looked up afresh by id, since the pointer from before the wait may be stale; if the
    // conversation is no longer loaded, no notification is made.
    if (Conversation* placed = s.loadedConversation(contactId))
        s._maybeNotifyMessage(*placed, kind.preview, false, wire);
    if (kind.mm && kind.mm->isSelf() && !m_state.inbound().peerPictures().hasFaceCard(from))
        m_state.inbound().peerPictures().askFaceCardOnce(from);
}

// Keeps one mood per sender with the local time, a newer one replacing the older. References that
// are not isSelf() leave the map alone.
void SpecialKindsIn::noteMood(const QString& from, const MmRef& ref)
{
    if (ref.isSelf())
        m_moods[from] = MmMood { ref, Clock::instance().nowMs() };
}

// Without a wire id there is nothing for the receipt to name, so neither the receipt nor its log
// line goes out.
void SpecialKindsIn::deliveredReceipt(const QString& to, const std::optional<QString>& wire)
{
    if (!wire)
        return;
    m_state.inbound()._receiptOut(to, wire);
    m_state._log(u"msg"_s, u"receipt_out"_s, Json { { "to", to }, { "kind", "delivered" } });
}

} // namespace velkani
