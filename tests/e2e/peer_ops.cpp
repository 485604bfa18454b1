#include "tests/e2e/peer_ops.h"

#include "app/data/invites.h"
#include "app/data/message_store.h"
#include "app/state/app_state.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {

namespace {

constexpr auto kLiveWait = 60s;

Json failure(const QString& why)
{
    return Json { { "error", why.toStdString() } };
}

Json optionalText(const std::optional<QString>& text)
{
    return text ? Json(text->toStdString()) : Json();
}

// "sending", "sent", "delivered" or "read".
std::string statusName(MessageStatus status)
{
    return toString(status).section(u'.', 1).toStdString();
}

} // namespace

QCoro::Task<Json> PeerOps::answer(Json request)
{
    const std::string op = request.value("op", "");
    if (op == "onboard") {
        auto onboarding = onboard();
        co_return co_await std::move(onboarding);
    }
    if (op == "add") {
        auto adding = add(qstr(request.value("invite", "")));
        co_return co_await std::move(adding);
    }
    if (op == "send")
        co_return send(qstr(request.value("to", "")), qstr(request.value("text", "")));
    if (op == "list") {
        auto listing = list(qstr(request.value("with", "")));
        co_return co_await std::move(listing);
    }
    co_return failure(u"unknown op"_s);
}

QCoro::Task<Json> PeerOps::onboard()
{
    const QPointer<AppState> state = m_state;
    if (!state->onboarded()) {
        auto starting = state->quickStart();
        if (const std::optional<QString> refusal = co_await std::move(starting))
            co_return failure(*refusal);
    }
    // A restarted peer connects by itself after its settings load.
    const auto deadline = std::chrono::steady_clock::now() + kLiveWait;
    while (state && !state->channelLive() && std::chrono::steady_clock::now() < deadline)
        co_await QCoro::sleepFor(50ms);
    if (!state || !state->channelLive() || !state->values().accountId)
        co_return failure(u"the channel did not join"_s);
    const QString account = *state->values().accountId;
    const std::optional<QString> handle = state->settings().account.handle;
    const VelkaniInvite invite { account, handle, std::nullopt };
    co_return Json { { "account", account.toStdString() }, { "handle", optionalText(handle) },
        { "invite", invite.toUri().toStdString() } };
}

QCoro::Task<Json> PeerOps::add(QString invite)
{
    const std::optional<VelkaniInvite> parsed = VelkaniInvite::tryParse(invite);
    if (!parsed)
        co_return failure(u"not an invite"_s);
    auto adding = m_state->addContactFromInvite(*parsed);
    if (const std::optional<QString> refusal = co_await std::move(adding))
        co_return failure(*refusal);
    co_return Json { { "ok", true } };
}

Json PeerOps::send(const QString& to, const QString& text)
{
    const Conversation* conversation = conversationWith(to);
    if (!conversation)
        return failure(u"no conversation with that account"_s);
    const qsizetype before = conversation->messages().size();
    m_state->sendMessage(*conversation, text);
    // The send road placed the message in the list before its first wait.
    conversation = conversationWith(to);
    if (!conversation || conversation->messages().size() <= before || !conversation->messages().last().mine())
        return failure(u"the send road placed nothing"_s);
    const Message& sent = conversation->messages().last();
    return Json { { "id", sent.id().toStdString() }, { "wireId", optionalText(sent.wireId()) } };
}

QCoro::Task<Json> PeerOps::list(QString with)
{
    const Conversation* conversation = conversationWith(with);
    if (!conversation)
        co_return failure(u"no conversation with that account"_s);
    auto loading = m_state->messageStore().loadAllMessages(conversation->contact().id());
    const QList<Message> stored = co_await std::move(loading);
    Json messages = Json::array();
    for (const Message& m : stored) {
        messages.push_back(
            Json { { "id", m.id().toStdString() }, { "mine", m.mine() }, { "text", m.text().toStdString() },
                { "wireId", optionalText(m.wireId()) }, { "status", statusName(m.status()) } });
    }
    co_return Json { { "messages", std::move(messages) } };
}

Conversation* PeerOps::conversationWith(const QString& account) const
{
    QList<Conversation>* conversations = m_state->loadedConversations();
    if (!conversations)
        return nullptr;
    for (Conversation& c : *conversations) {
        if (!c.group() && c.contact().accountId() == account)
            return &c;
    }
    return nullptr;
}

} // namespace velkani::test
