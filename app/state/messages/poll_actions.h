#pragma once

// The user's side of group polls: creating one (stored sending, fanned out
// to the other members, copied to the user's devices, turned sent once the
// relay answered for the members' items), voting and withdrawing, reading
// back the user's own vote, and the anonymous ballot token. The tally
// arithmetic is PollVotes'. Every refusal is silent. Main thread only.

#include "app/crypto/primitives/secret.h"
#include "app/models/conversation.h"
#include "app/state/common/life_token.h"
#include "app/state/messages/messages_hooks.h"
#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class PollActions {
public:
    // Receivers keep only this many options, so a poll is created with them only.
    static constexpr qsizetype kMaxOptions = 10;

    PollActions(const MessageSources& sources, const InteractionSources& more) : m_sources(sources), m_more(more) { }

    QCoro::Task<> createGroupPoll(
        Conversation conversation, QString question, QStringList options, bool anonymous, QString name);
    // A member may, unless bit 0 of the group's flags keeps it to admins.
    static bool canCreatePoll(const Group& group, const std::optional<QString>& me);
    QCoro::Task<> votePoll(Conversation conversation, Message message, int option);
    QCoro::Task<int> myPollVote(Message message);
    // The first 22 base64url characters of the HMAC of the wire id under
    // the account's ballot key, which is derived once per run.
    QCoro::Task<std::optional<QString>> ballotToken(QString pollWireId);
    void forgetBallotKey() { m_ballotKey.reset(); }

    // The stored body of a new poll: {"q", "o", "a"?, "t" | "v": {}, "n"?}.
    static Json pollBody(const QString& question, const QStringList& options, bool anonymous, const QString& name);
    // The poll as the members read it: the body without its tallies.
    static Json pollWire(const Json& body);

private:
    // The voter key of the user in the poll: the ballot token of an
    // anonymous poll, else the account id; none without either.
    QCoro::Task<std::optional<QString>> voterKey(Json body, QString wireId);

    const MessageSources& m_sources;
    const InteractionSources& m_more;
    const LifeToken m_life;
    std::optional<Secret<32>> m_ballotKey;
};

} // namespace velkani
