/*
 * Applies one vote to a poll given as JSON text and returns the changed text, keeping no state of
 * its own. The poll's shape, the option and the voter's key are checked on a parsed copy, and a
 * refusal at any step returns none, so the caller never sees a half-applied vote.
 */
#include "app/state/inbound/poll_votes.h"

#include "app/models/json_read.h"
#include "app/util/json_parse.h"

namespace velkani {

namespace {

// The member as an object, {} when absent; none when it is something else.
std::optional<Json> objectAt(const Json& poll, const char* key)
{
    const Json* value = jsonread::member(poll, key);
    if (!value)
        return Json::object();
    // A member of the wrong type refuses the vote instead of being overwritten with a fresh
    // object.
    if (!value->is_object())
        return std::nullopt;
    return *value;
}

// A negative option withdraws the key's vote.
void setOrRemove(Json& tally, const std::string& key, qint64 option)
{
    if (option < 0)
        tally.erase(key);
    else
        tally[key] = option;
}

} // namespace

std::optional<QString> PollVotes::applyPollVote(const QString& pollJson, const QString& voter, const Json& ctl)
{
    Json poll = parseJson(pollJson);
    if (!poll.is_object())
        return std::nullopt;
    const Json* options = jsonread::member(poll, "o");
    if (options && !options->is_array())
        return std::nullopt;
    const Json* opt = jsonread::member(ctl, "opt");
    // An absent option becomes -1, a withdrawal, but one that is present and not a number is
    // refused. With three options 0 to 2 are votes, 3 is refused and any negative number
    // withdraws; a poll without options takes withdrawals only.
    const std::optional<qint64> index = opt ? jsonread::number(opt) : qint64(-1);
    if (!index || *index >= qint64(options ? options->size() : 0))
        return std::nullopt;
    const qint64 choice = *index;

    const bool anonymous = jsonread::isTrue(jsonread::member(poll, "a"));
    const QString key = anonymous ? jsonread::text(jsonread::member(ctl, "tok")).value_or(QString()) : voter;
    if (key.isEmpty() || key.size() > (anonymous ? kMaxTokenLength : kMaxVoterLength))
        return std::nullopt;
    const char* tallyName = anonymous ? "t" : "v";
    std::optional<Json> tally = objectAt(poll, tallyName);
    if (!tally)
        return std::nullopt;

    if (anonymous) {
        std::optional<Json> tokens = objectAt(poll, "tk");
        if (!tokens || voter.isEmpty())
            return std::nullopt;
        const std::string token = key.toStdString();
        for (const auto& [member, held] : tokens->items()) {
            if (held == token && qstr(member) != voter)
                return std::nullopt;
        }
        const std::string voterKey = voter.toStdString();
        // The vote under the member's earlier token goes first, or the member would count twice.
        // If "t1" held option 2 and the member now sends "t2" with option 0, the tally keeps only
        // "t2" -> 0 and "tk" names "t2".
        if (const auto earlier = tokens->find(voterKey); earlier != tokens->end() && earlier->is_string())
            tally->erase(earlier->get<std::string>());
        setOrRemove(*tally, token, choice);
        if (choice >= 0)
            (*tokens)[voterKey] = token;
        else
            tokens->erase(voterKey);
        poll["tk"] = std::move(*tokens);
    } else {
        setOrRemove(*tally, key.toStdString(), choice);
    }
    poll[tallyName] = std::move(*tally);
    return qstr(poll.dump());
}

} // namespace velkani
