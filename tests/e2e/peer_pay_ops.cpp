/*
 * Creates payment requests and reads or marks their cards for a test, on a chat given by its
 * contact id. A new request is placed in the loaded chat, then stored, then handed to the outbox,
 * and its wire id is answered once the relay took it. Marking and listing go through PayCardFacts,
 * the facts behind the pay card, so the test sees what the bubble would show. That object needs a
 * state in AppScope, which a small guard supplies for as long as it is used.
 */
#include "tests/e2e/peer_pay_ops.h"

#include "app/data/message_store.h"
#include "app/screens/conversation/bodies/pay_card_facts.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/message_placement.h"
#include "app/state/send/send_family.h"
#include "app/util/clock.h"
#include "tests/e2e/peer_json.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// The pay card reads the state in scope; a peer without windows has none,
// so it is put in scope while the card is asked.
class InScope {
public:
    // Keeps the pointer only when no state is in scope yet. Otherwise m_state is null and the
    // destructor leaves the scope alone, so a state put there by someone else is not released.
    explicit InScope(AppState* state) : m_state(AppScope::instance().state() ? nullptr : state)
    {
        if (m_state)
            AppScope::instance().setState(m_state);
    }
    ~InScope()
    {
        if (m_state)
            AppScope::instance().release(m_state);
    }
    // A copy would release the same state a second time.
    InScope(const InScope&) = delete;
    InScope& operator=(const InScope&) = delete;

private:
    AppState* m_state;
};

} // namespace

bool PeerPayOps::handles(const std::string& op)
{
    return op == "requestPay" || op == "markPaid" || op == "pays";
}

QCoro::Task<Json> PeerPayOps::answer(Json request, QString contactId)
{
    const std::string op = request.value("op", "");
    if (op == "requestPay") {
        auto requesting = requestPay(
            contactId, qstr(request.value("vpa", "")), qstr(request.value("am", "")), qstr(request.value("note", "")));
        co_return co_await std::move(requesting);
    }
    if (op == "markPaid")
        co_return markPaid(contactId, qstr(request.value("wireId", "")));
    co_return pays(contactId);
}

QCoro::Task<Json> PeerPayOps::requestPay(QString contactId, QString vpa, QString amount, QString note)
{
    const QPointer<AppState> state = m_state;
    Conversation* chat = state->loadedConversation(contactId);
    // A contact without an account id has no address to send to, so it is refused like a missing
    // chat.
    if (!chat || !chat->contact().accountId())
        co_return failure(u"no such conversation"_s);
    // The message text is this JSON itself; the amount stays the text the request gave, without
    // being parsed.
    const Json body { { "vpa", vpa }, { "am", amount }, { "note", note }, { "paid", false } };
    Message message(state->ids().nextLocalId(u"m"), true, qstr(body.dump()), Clock::instance().nowMs());
    // Wire id, status and media kind are set before placing, so the copy in the chat and the
    // stored one start out alike.
    message.setWireId(state->send()._newWireId());
    message.setStatus(MessageStatus::sending);
    message.setMediaKind(MediaKind::pay);
    state->placement().placeMessage(*chat, message);
    auto storing = state->messageStore().insertMessage(contactId, message);
    // The state may have been destroyed during the await; the QPointer is then null.
    if (!co_await std::move(storing) || !state)
        co_return failure(u"the request was not stored"_s);
    // Looked up again, since `chat` was taken before the await and the loaded list may have
    // changed meanwhile.
    const QString peer = *state->loadedConversation(contactId)->contact().accountId();
    auto sending = state->send().outbox().resendPending(*state->loadedConversation(contactId), peer, message, u"msg"_s);
    if (!co_await std::move(sending))
        co_return failure(u"the relay did not take the request"_s);
    co_return Json { { "wireId", message.wireId()->toStdString() } };
}

Json PeerPayOps::markPaid(const QString& contactId, const QString& wireId)
{
    const Conversation* chat = m_state->loadedConversation(contactId);
    if (!chat)
        return failure(u"no such conversation"_s);
    for (const Message& m : chat->messages()) {
        // A message without a wire id holds an empty optional, which differs from every string,
        // even an empty one.
        if (m.wireId() != wireId)
            continue;
        // Declared before the card so that it is destroyed after it, keeping the state in scope
        // for the card's whole life.
        const InScope scoped(m_state.data());
        PayCardFacts card;
        card.setContactId(contactId);
        card.setMessageId(m.id());
        card.markPaid();
        return Json { { "ok", true } };
    }
    return failure(u"no such message"_s);
}

Json PeerPayOps::pays(const QString& contactId)
{
    const Conversation* chat = m_state->loadedConversation(contactId);
    if (!chat)
        return failure(u"no such conversation"_s);
    // One guard covers the whole loop, as each card below reads the state in scope.
    const InScope scoped(m_state.data());
    Json pays = Json::array();
    for (const Message& m : chat->messages()) {
        if (m.mediaKind() != MediaKind::pay)
            continue;
        PayCardFacts card;
        card.setContactId(contactId);
        card.setMessageId(m.id());
        pays.push_back(Json { { "id", m.id().toStdString() }, { "wireId", optionalText(m.wireId()) },
            { "mine", card.mine() }, { "paid", card.paid() }, { "amount", card.amount().toStdString() },
            { "note", card.note().toStdString() }, { "vpa", card.vpa().toStdString() } });
    }
    return Json { { "pays", std::move(pays) } };
}

} // namespace velkani::test
