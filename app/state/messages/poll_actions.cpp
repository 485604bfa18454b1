/*
 * Creates group polls, casts and withdraws votes, and reads the user's own vote back, with the
 * poll kept as a JSON body in its message's text. A new poll is stored as sending first, then
 * fanned out to the members, copied to the user's devices and marked sent. A vote is worked out on
 * the stored body first and only then sent as a control message. Voting and reading back share one
 * voter key, the account id or the anonymous ballot token, so both find the same tally entry.
 */
#include "app/state/messages/poll_actions.h"

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/message_store.h"
#include "app/diag/event_log.h"
#include "app/models/json_read.h"
#include "app/state/common/state_log.h"
#include "app/state/messages/message_interactions.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/message_payload.h"
#include "app/util/clock.h"
#include "app/util/json_parse.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

Json parsedBody(const QString& text)
{
    return parseJson(text);
}

// A missing or non-array list counts as 0 options, so votePoll's range check then refuses every
// index.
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
    // Anonymous polls tally under "t" by ballot token, open ones under "v" by account id.
    const Json* tally = jsonread::member(body, anonymousPoll(body) ? "t" : "v");
    if (!tally || !tally->is_object())
        return std::nullopt;
    // The temporary std::string lives until this full expression ends, so the pointer stays valid
    // for the lookup.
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
    // The empty tally is there from the start: an anonymous poll gets {"q", "o", "a": true, "t":
    // {}}, an open one has "v" and no "a".
    body[anonymous ? "t" : "v"] = Json::object();
    if (!name.isEmpty())
        body["n"] = name;
    return body;
}

Json PollActions::pollWire(const Json& body)
{
    // Works on a copy, so the caller's body keeps its tallies; erasing an absent key does nothing.
    Json poll = body;
    poll.erase("t");
    poll.erase("v");
    poll.erase("tk");
    return poll;
}

bool PollActions::canCreatePoll(const Group& group, const std::optional<QString>& me)
{
    // Membership comes first: someone outside the group is refused even when polls are open to
    // everyone.
    if (!me || !group.isMember(*me))
        return false;
    return !group.pollsAdminsOnly() || group.isAdmin(*me);
}

QCoro::Task<> PollActions::createGroupPoll(
    Conversation conversation, QString question, QStringList options, bool anonymous, QString name)
{
    const LifeToken::Watch life = m_life.watch();
    const QString contactId = conversation.contact().id();
    // The loaded conversation wins over the copy passed in, so that ended, membership and admin
    // checks see the group's current state.
    const Conversation* loaded = m_sources.conversation(contactId);
    const std::optional<Group> group = loaded ? loaded->group() : conversation.group();
    const std::optional<QString> me = m_sources.ownAccountId();
    if (!group || !me || group->ended() || !canCreatePoll(*group, me))
        co_return;
    question = question.trimmed();
    // Blank options are dropped and do not use up a place; those past the tenth are cut. " Yes ",
    // "" and "No" give two options, just enough for a poll.
    QStringList kept;
    for (const QString& option : std::as_const(options)) {
        if (const QString trimmed = option.trimmed(); !trimmed.isEmpty() && kept.size() < kMaxOptions)
            kept.append(trimmed);
    }
    if (question.isEmpty() || kept.size() < 2)
        co_return;

    // One wire id goes into both the stored message and the payload's "mid", so later votes can
    // name the same poll on every side.
    const QString wire = m_sources.newWireId();
    const Json body = pollBody(question, kept, anonymous, name.trimmed());
    Message message(m_sources.nextLocalId(), true, qstr(body.dump()), Clock::instance().nowMs());
    message.setStatus(MessageStatus::sending);
    message.setMediaKind(MediaKind::poll);
    message.setWireId(wire);
    // A QCoro task starts running at the call, so placing has begun before the listeners are told;
    // the await below then waits for it to finish.
    auto storing = m_more.placeAndStore(contactId, message);
    m_sources.notify();
    co_await std::move(storing);
    // Without a channel the poll stays sending for the outbox.
    if (life.gone() || !m_more.channelUp())
        co_return;

    MessagePayload payload;
    payload.setGroup(group->id(), group->epoch()).set("mid", wire);
    if (const QString handle = m_sources.ownHandle().value_or(QString()); !handle.isEmpty())
        payload.set("h", handle);
    m_more.mergeMessageWire(payload, message);
    // The members get the poll without tallies; the stored message keeps the full body.
    payload.set("poll", pollWire(body));
    FanOutResult result;
    try {
        auto fanning = m_more.fanOutMany(group->othersExcept(*me), payload.encode(), u"msg"_s);
        result = co_await std::move(fanning);
    } catch (const std::exception& error) {
        // The poll stays sending for the outbox.
        EventLog::instance().logError(u"group_send_fail", error);
    }
    if (life.gone())
        co_return;
    // This runs even when the fan-out threw, so the user's other devices still get the poll. The
    // peer is empty because the payload itself names the group.
    Json copy = payload.json();
    copy.erase("h");
    auto syncing = m_sources.selfSyncSent(QString(), std::move(copy));
    co_await std::move(syncing);
    if (life.gone())
        co_return;
    if (result.handedOver) {
        auto marking = m_more.markSentIfLive(contactId, message.id(), std::move(result));
        Q_UNUSED(marking);
    }
    logState(u"group", u"poll_create", Json { { "wire", wire }, { "opts", kept.size() } });
}

QCoro::Task<> PollActions::votePoll(Conversation conversation, Message message, int option)
{
    const LifeToken::Watch life = m_life.watch();
    // The vote names its poll by wire id, so a poll without one cannot be voted on.
    const std::optional<QString> wire = message.wireId();
    const std::optional<QString> me = m_sources.ownAccountId();
    const std::optional<Group>& group = conversation.group();
    if (message.mediaKind() != MediaKind::poll || !wire || message.deleted() || !me || (group && group->ended()))
        co_return;
    const Json body = parsedBody(message.text());
    if (!body.is_object() || option < 0 || option >= optionCount(body))
        co_return;
    // The key is awaited before the message is looked up in place, so no reference into the loaded
    // list is held across the wait.
    auto keying = voterKey(body, *wire);
    const std::optional<QString> key = co_await std::move(keying);
    if (life.gone() || !key)
        co_return;
    const bool anonymous = anonymousPoll(body);
    // The tallies as they stand now: a vote may have arrived meanwhile.
    MessageInPlace in(m_sources, conversation, message);
    Message& target = in.message();
    const Json current = parsedBody(target.text());
    // Choosing the option already recorded withdraws it: with 2 recorded, choosing 2 sends -1,
    // while choosing 1 moves the vote to 1. With nothing recorded the comparison is false, so it
    // is a plain vote.
    const bool retract = tallied(current, *key) == option;
    Json ctl { { "op", "poll_vote" }, { "target", *wire }, { "opt", retract ? -1 : option } };
    if (anonymous)
        ctl["tok"] = *key;
    // The same control map is applied here and sent below. When it is refused, nothing is stored
    // or sent.
    const std::optional<QString> voted = m_more.applyPollVote(target.text(), *me, ctl);
    if (!voted)
        co_return;
    target.setText(*voted);
    // A vote changes the tallies, not the poll: no edited mark.
    auto storing = m_sources.messageStore().updateMessageBody(in.chatId(), target.id(), *voted);
    Q_UNUSED(storing);
    m_sources.notify();
    auto sending = m_sources.sendControl(in.chat(), ctl);
    Q_UNUSED(sending);
    logState(u"group", u"poll_vote", Json { { "retract", retract }, { "anon", anonymous } });
}

QCoro::Task<int> PollActions::myPollVote(Message message)
{
    const Json body = parsedBody(message.text());
    if (!body.is_object())
        co_return -1;
    // An empty wire id matters only for anonymous polls; open ones are keyed by account id. -1
    // means no vote was found.
    auto keying = voterKey(body, message.wireId().value_or(QString()));
    const std::optional<QString> key = co_await std::move(keying);
    if (!key)
        co_return -1;
    co_return int(tallied(body, *key).value_or(-1));
}

QCoro::Task<std::optional<QString>> PollActions::voterKey(Json body, QString wireId)
{
    if (!anonymousPoll(body))
        co_return m_sources.ownAccountId();
    auto tokening = ballotToken(std::move(wireId));
    co_return co_await std::move(tokening);
}

QCoro::Task<std::optional<QString>> PollActions::ballotToken(QString pollWireId)
{
    // The identity is needed only until the key is cached; forgetBallotKey makes the next call
    // derive it again. The same key and wire id give the same token, which is how a later vote
    // replaces the user's earlier one.
    const std::optional<VelkaniIdentity>& identity = m_more.identity();
    if (!m_ballotKey) {
        if (!identity)
            co_return std::nullopt;
        m_ballotKey.emplace(identity->ballotKey());
    }
    co_return VelkaniIdentity::ballotToken(*m_ballotKey, pollWireId);
}

} // namespace velkani
