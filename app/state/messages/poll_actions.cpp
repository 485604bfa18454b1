#include "app/state/messages/poll_actions.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/message_store.h"
#include "app/diag/event_log.h"
#include "app/models/json_read.h"
#include "app/state/app_state.h"
#include "app/state/inbound/poll_votes.h"
#include "app/state/messages/message_interactions.h"
#include "app/state/relay/relay_family.h"
#include "app/state/send/send_families.h"
#include "app/state/send/send_wire.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/message_payload.h"
#include "app/util/clock.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

Json parsedBody(const QString& text)
{
    return Json::parse(text.toStdString(), nullptr, false);
}

qsizetype optionCount(const Json& body)
{
    const Json* options = jsonread::member(body, "o");
    return options && options->is_array() ? qsizetype(options->size()) : 0;
}

bool anonymousPoll(const Json& body)
{
    return jsonread::isTrue(jsonread::member(body, "a"));
}

// The option under `key` in the poll's tallies; none when there is none.
std::optional<qint64> tallied(const Json& body, const QString& key)
{
    const Json* tally = jsonread::member(body, anonymousPoll(body) ? "t" : "v");
    if (!tally || !tally->is_object())
        return std::nullopt;
    return jsonread::integer(jsonread::member(*tally, key.toStdString().c_str()));
}

} // namespace

Json PollActions::pollBody(const QString& question, const QStringList& options, bool anonymous, const QString& name)
{
    Json body { { "q", question }, { "o", Json::array() } };
    for (const QString& option : options)
        body["o"].push_back(option);
    if (anonymous)
        body["a"] = true;
    body[anonymous ? "t" : "v"] = Json::object();
    if (!name.isEmpty())
        body["n"] = name;
    return body;
}

Json PollActions::pollWire(const Json& body)
{
    Json poll = body;
    poll.erase("t");
    poll.erase("v");
    poll.erase("tk");
    return poll;
}

bool PollActions::canCreatePoll(const Group& group, const std::optional<QString>& me)
{
    if (!me || !group.isMember(*me))
        return false;
    return !group.pollsAdminsOnly() || group.isAdmin(*me);
}

QCoro::Task<> PollActions::createGroupPoll(
    Conversation conversation, QString question, QStringList options, bool anonymous, QString name)
{
    const QPointer<AppState> alive = m_state;
    AppState& s = *m_state;
    const QString contactId = conversation.contact().id();
    const Conversation* loaded = s.loadedConversation(contactId);
    const std::optional<Group> group = loaded ? loaded->group() : conversation.group();
    const std::optional<QString> me = s.values().accountId;
    if (!group || !me || group->ended() || !canCreatePoll(*group, me))
        co_return;
    question = question.trimmed();
    QStringList kept;
    for (const QString& option : std::as_const(options)) {
        if (const QString trimmed = option.trimmed(); !trimmed.isEmpty() && kept.size() < kMaxOptions)
            kept.append(trimmed);
    }
    if (question.isEmpty() || kept.size() < 2)
        co_return;

    const QString wire = s._newWireId();
    const Json body = pollBody(question, kept, anonymous, name.trimmed());
    Message message(s.ids().nextLocalId(u"m"), true, qstr(body.dump()), Clock::instance().nowMs());
    message.setStatus(MessageStatus::sending);
    message.setMediaKind(MediaKind::poll);
    message.setWireId(wire);
    auto storing = s.sendFamilies().text.placeAndStore(contactId, message);
    s.notifyListeners();
    co_await std::move(storing);
    // Without a channel the poll stays sending for the outbox.
    if (!alive || !s.relay().channel())
        co_return;

    MessagePayload payload;
    payload.setGroup(group->id(), group->epoch()).set("mid", wire);
    if (const QString handle = s.settings().account.handle.value_or(QString()); !handle.isEmpty())
        payload.set("h", handle);
    send_wire::merge(payload, send_wire::msgWire(message));
    payload.set("poll", pollWire(body));
    FanOutResult result;
    try {
        auto fanning = s.sessionLayer().fanout.fanOutMany(group->othersExcept(*me), payload.encode(), u"msg"_s);
        result = co_await std::move(fanning);
    } catch (const std::exception& error) {
        // The poll stays sending for the outbox.
        EventLog::instance().logError(u"group_send_fail", error);
    }
    if (!alive)
        co_return;
    Json copy = payload.json();
    copy.erase("h");
    auto syncing = s._selfSyncSent(QString(), std::move(copy));
    co_await std::move(syncing);
    if (!alive)
        co_return;
    if (result.handedOver) {
        auto marking = s._markSentIfLive(contactId, message.id(), std::move(result));
        Q_UNUSED(marking);
    }
    s._log(u"group"_s, u"poll_create"_s, Json { { "wire", wire }, { "opts", kept.size() } });
}

QCoro::Task<> PollActions::votePoll(Conversation conversation, Message message, int option)
{
    const QPointer<AppState> alive = m_state;
    const std::optional<QString> wire = message.wireId();
    const std::optional<QString> me = m_state->values().accountId;
    const std::optional<Group>& group = conversation.group();
    if (message.mediaKind() != MediaKind::poll || !wire || message.deleted() || !me || (group && group->ended()))
        co_return;
    const Json body = parsedBody(message.text());
    if (!body.is_object() || option < 0 || option >= optionCount(body))
        co_return;
    auto keying = voterKey(body, *wire);
    const std::optional<QString> key = co_await std::move(keying);
    if (!alive || !key)
        co_return;
    AppState& s = *m_state;
    const bool anonymous = anonymousPoll(body);
    // The tallies as they stand now: a vote may have arrived meanwhile.
    MessageInPlace in(s, conversation, message);
    Message& target = in.message();
    const Json current = parsedBody(target.text());
    const bool retract = tallied(current, *key) == option;
    Json ctl { { "op", "poll_vote" }, { "target", *wire }, { "opt", retract ? -1 : option } };
    if (anonymous)
        ctl["tok"] = *key;
    const std::optional<QString> voted = PollVotes::applyPollVote(target.text(), *me, ctl);
    if (!voted)
        co_return;
    target.setText(*voted);
    // A vote changes the tallies, not the poll: no edited mark.
    auto storing = s.messageStore().updateMessageBody(in.chatId(), target.id(), *voted);
    Q_UNUSED(storing);
    s.notifyListeners();
    auto sending = s._sendControl(in.chat(), ctl);
    Q_UNUSED(sending);
    s._log(u"group"_s, u"poll_vote"_s, Json { { "retract", retract }, { "anon", anonymous } });
}

QCoro::Task<int> PollActions::myPollVote(Message message)
{
    const Json body = parsedBody(message.text());
    if (!body.is_object())
        co_return -1;
    auto keying = voterKey(body, message.wireId().value_or(QString()));
    const std::optional<QString> key = co_await std::move(keying);
    if (!key)
        co_return -1;
    co_return int(tallied(body, *key).value_or(-1));
}

QCoro::Task<std::optional<QString>> PollActions::voterKey(Json body, QString wireId)
{
    if (!anonymousPoll(body))
        co_return m_state->values().accountId;
    auto tokening = ballotToken(std::move(wireId));
    co_return co_await std::move(tokening);
}

QCoro::Task<std::optional<QString>> PollActions::ballotToken(QString pollWireId)
{
    const std::optional<VelkaniIdentity>& identity = m_state->identity();
    if (!m_ballotKey) {
        if (!identity)
            co_return std::nullopt;
        m_ballotKey.emplace(identity->ballotKey());
    }
    co_return VelkaniIdentity::ballotToken(*m_ballotKey, pollWireId);
}

} // namespace velkani
