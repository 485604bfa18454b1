#pragma once

// The vote arithmetic of polls, shared by group and one-to-one controls and
// the user's own vote. A poll is the JSON text {"q", "o": options, "a"?:
// anonymous, "v" | "t": tally, ...}. A visible poll tallies voter account id
// -> option index in "v". An anonymous poll tallies vote token -> option
// index in "t", and remembers each member's current token in "tk" (voter ->
// token), so that one member counts once: a member's new token replaces the
// earlier one, and a token another member holds is refused.

#include "app/util/json.h"

#include <QString>

#include <optional>

namespace velkani {

class PollVotes {
public:
    static constexpr qsizetype kMaxTokenLength = 32;
    static constexpr qsizetype kMaxVoterLength = 64;

    // The poll after `voter`'s vote ctl {"opt": index, "tok"?: token}: a
    // negative or absent option withdraws the vote. None when the vote is
    // refused (option out of range, bad key) or the poll does not parse.
    static std::optional<QString> applyPollVote(const QString& pollJson, const QString& voter, const Json& ctl);
};

} // namespace velkani
