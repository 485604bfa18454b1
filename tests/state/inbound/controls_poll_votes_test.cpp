// Poll votes: a table of votes checked against an independent
// re-implementation in Python, and the one-vote-per-member rule of
// anonymous polls.

#include "app/state/inbound/poll_votes.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

struct VoteCase {
    const char* name;
    std::string poll;
    std::string voter;
    Json ctl;
    // Whether the vote is taken.
    bool taken;
};

const char* kVisible = R"({"q":"Lunch?","o":["pizza","soup"],"v":{"bo":1,"cy":0}})";
const char* kAnonymous = R"({"q":"Lunch?","o":["pizza","soup"],"a":true,"t":{"t-bo":1},"tk":{"bo":"t-bo"}})";

std::vector<VoteCase> voteCases()
{
    const std::string token32(32, 'k');
    const std::string voter65(65, 'v');
    std::string emoji17;
    for (int i = 0; i < 17; ++i)
        emoji17 += "😀";
    return {
        { "visible_first_vote", kVisible, "ana", { { "opt", 0 } }, true },
        { "visible_change_keeps_others_in_order", kVisible, "bo", { { "opt", 0 } }, true },
        { "visible_minus_one_withdraws", kVisible, "bo", { { "opt", -1 } }, true },
        { "absent_option_withdraws", kVisible, "cy", Json::object(), true },
        { "option_equal_to_the_count_is_refused", kVisible, "ana", { { "opt", 2 } }, false },
        { "real_option_is_truncated", kVisible, "ana", { { "opt", 1.7 } }, true },
        { "text_option_is_refused", kVisible, "ana", { { "opt", "1" } }, false },
        { "boolean_option_is_refused", kVisible, "ana", { { "opt", true } }, false },
        { "voter_id_of_65_is_refused", kVisible, voter65, { { "opt", 0 } }, false },
        { "poll_without_options_takes_no_vote", R"({"q":"?"})", "ana", { { "opt", 0 } }, false },
        { "poll_without_options_takes_a_withdrawal", R"({"q":"?"})", "ana", { { "opt", -1 } }, true },
        { "anonymous_token_of_32", kAnonymous, "ana", { { "opt", 0 }, { "tok", token32 } }, true },
        { "anonymous_token_of_33_is_refused", kAnonymous, "ana", { { "opt", 0 }, { "tok", token32 + "k" } }, false },
        { "anonymous_without_token_is_refused", kAnonymous, "ana", { { "opt", 0 } }, false },
        { "anonymous_token_of_another_member_is_refused", kAnonymous, "ana", { { "opt", 0 }, { "tok", "t-bo" } },
            false },
        { "anonymous_new_token_replaces_the_members_earlier_one", kAnonymous, "bo", { { "opt", 0 }, { "tok", "t-2" } },
            true },
        { "anonymous_withdrawal_drops_the_members_token", kAnonymous, "bo", { { "opt", -1 }, { "tok", "t-bo" } },
            true },
        { "seventeen_emoji_are_34_units_and_refused", kAnonymous, "ana", { { "opt", 1 }, { "tok", emoji17 } }, false },
        { "malformed_poll", "{\"q\":", "ana", { { "opt", 0 } }, false },
        { "options_not_a_list", R"({"o":"pizza"})", "ana", { { "opt", 0 } }, false },
        { "tally_not_a_map", R"({"o":["a"],"v":[1]})", "ana", { { "opt", 0 } }, false },
        { "poll_not_a_map", R"(["o"])", "ana", { { "opt", 0 } }, false },
    };
}

TEST(PollVotes, votes_match_an_independent_implementation)
{
    const std::vector<VoteCase> cases = voteCases();
    Json jobs = Json::array();
    for (const VoteCase& c : cases)
        jobs.push_back({ { "poll", c.poll }, { "voter", c.voter }, { "ctl", c.ctl } });
    const test::OracleRun oracle = test::runPythonOracle(u"tests/state/oracle/poll_vote_oracle.py"_s, jobs);
    ASSERT_EQ(oracle.exitCode, 0) << oracle.errors.toStdString();
    ASSERT_EQ(oracle.output.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const VoteCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const auto mine = PollVotes::applyPollVote(qstr(c.poll), qstr(c.voter), c.ctl);
        ASSERT_EQ(mine.has_value(), c.taken);
        ASSERT_EQ(oracle.output[i].is_null(), !c.taken);
        if (mine) {
            EXPECT_EQ(Json::parse(mine->toStdString()), Json::parse(oracle.output[i].get<std::string>()));
        }
    }
}

TEST(PollVotes, a_members_two_anonymous_votes_count_once)
{
    const QString poll = uR"({"q":"?","o":["a","b"],"a":true})"_s;
    const auto first = PollVotes::applyPollVote(poll, u"ana"_s, { { "opt", 0 }, { "tok", "first" } });
    ASSERT_TRUE(first);
    const auto second = PollVotes::applyPollVote(*first, u"ana"_s, { { "opt", 1 }, { "tok", "second" } });
    ASSERT_TRUE(second);
    const Json tally = Json::parse(second->toStdString())["t"];
    EXPECT_EQ(tally, Json({ { "second", 1 } }));
}

TEST(PollVotes, a_visible_tally_never_names_tokens_nor_an_anonymous_one_voters)
{
    const auto visible = PollVotes::applyPollVote(uR"({"o":["a"]})"_s, u"ana"_s, { { "opt", 0 }, { "tok", "secret" } });
    ASSERT_TRUE(visible);
    EXPECT_EQ(Json::parse(visible->toStdString())["v"], Json({ { "ana", 0 } }));
    const auto anonymous
        = PollVotes::applyPollVote(uR"({"o":["a"],"a":true})"_s, u"ana"_s, { { "opt", 0 }, { "tok", "tok-1" } });
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(Json::parse(anonymous->toStdString())["t"], Json({ { "tok-1", 0 } }));
}

} // namespace
} // namespace velkani
