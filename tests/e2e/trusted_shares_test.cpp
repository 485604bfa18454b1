// Recovery pieces among four installations on the local relay: A splits
// its 12 words among B, C and D at threshold 2, each holder keeps its piece
// with a notice and acknowledges it, and any two piece texts rebuild A's
// words while one does not; choices no piece may go to are refused with nothing sent;
// setting up again takes every earlier piece back first, and pieces of two
// splits rebuild nothing.

#include "tests/e2e/installations_fixture.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

// Peer 0 is A, who splits and rebuilds; peers 1 to 3 hold the pieces. The helpers read state
// afresh on each call, so they can be polled inside `eventually`.
class TrustedSharesTest : public InstallationsTest {
protected:
    static constexpr int kHolders = 3;
    void SetUp() override { startInstallations(kHolders + 1); }

    // A's chat id with `account`, or of the group `groupId`.
    std::string chatId(const QString& account)
    {
        // Group rows are skipped. Without a match the test is marked failed but goes on with an
        // empty id, so callers check HasFailure() before using it.
        for (const Json& row : peer(0).ask(Json { { "op", "chats" } }).value("chats", Json::array()))
            if (row.value("account", Json()) == account.toStdString() && !row.value("group", false))
                return row["id"].get<std::string>();
        ADD_FAILURE() << "no chat with " << account.toStdString();
        return {};
    }
    Json setUp(const Json& ids, int threshold)
    {
        return peer(0).ask(Json { { "op", "shareSetup" }, { "ids", ids }, { "threshold", threshold } });
    }
    Json shares(int index) { return peer(index).ask(Json { { "op", "shares" } }); }
    std::string heldText(int index)
    {
        // Empty for no piece and for several alike, so a non-empty text also proves that the
        // holder has exactly one.
        const Json held = shares(index).value("held", Json::array());
        return held.size() == 1 ? held[0].value("text", "") : std::string();
    }
    Json rebuild(const Json& texts) { return peer(0).ask(Json { { "op", "shareRebuild" }, { "texts", texts } }); }
    // The texts of `peer`'s chat with `account` that contain `part`.
    std::vector<std::string> textsWith(int index, const QString& account, const std::string& part)
    {
        std::vector<std::string> found;
        for (const Json& m : stored(peer(index), account))
            if (m.value("text", "").find(part) != std::string::npos)
                found.push_back(m["text"].get<std::string>());
        return found;
    }
    bool allHeld()
    {
        const Json holders = shares(0).value("holders", Json::array());
        // The size is checked first because `all_of` is true for an empty list, as before any
        // setup.
        return holders.size() == size_t(kHolders)
            && std::all_of(holders.begin(), holders.end(), [](const Json& h) { return h.value("held", false); });
    }
    size_t undelivered()
    {
        size_t n = 0;
        // Starts at 0, so what waits for A counts as well as what waits for the holders.
        for (int i = 0; i <= kHolders; ++i)
            n += heldFor(account(i));
        return n;
    }
};

TEST_F(TrustedSharesTest, three_holders_keep_their_pieces_and_any_two_rebuild_the_words)
{
    const Json ids = Json::array({ chatId(account(1)), chatId(account(2)), chatId(account(3)) });
    ASSERT_FALSE(HasFailure());

    // Choices that give no piece out.
    const Json group = peer(0).ask(Json { { "op", "group" }, { "name", "Keepers" },
        { "members", Json::array({ account(1).toStdString(), account(2).toStdString() }) } });
    ASSERT_TRUE(group.contains("group")) << group.dump();
    // The group's id is taken from its row in the chat list, the same source `chatId` uses for
    // people.
    std::string groupId;
    for (const Json& row : peer(0).ask(Json { { "op", "chats" } }).value("chats", Json::array()))
        if (row.value("group", false))
            groupId = row["id"].get<std::string>();
    // Each row breaks one condition: too few people, a threshold of 4 for 3 people, or a group
    // beside a valid person. The first two share one sentence.
    const struct {
        const char* name;
        Json ids;
        int threshold;
        const char* sentence;
    } refusals[] = {
        { "one_person", Json::array({ ids[0] }), 2, "Choose at least two people." },
        { "threshold_above_people", ids, 4, "Choose at least two people." },
        { "a_group", Json::array({ ids[0], groupId }), 2, "Only accepted :Handles can hold a piece." },
    };
    for (const auto& row : refusals) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(setUp(row.ids, row.threshold), Json({ { "error", row.sentence } }));
    }
    // A refusal must leave no trace on either side: no holders at A, no piece at B.
    EXPECT_TRUE(shares(0)["holders"].empty());
    EXPECT_TRUE(shares(1)["held"].empty()) << "nothing was sent";

    ASSERT_EQ(setUp(ids, 2), ok());
    for (int holder = 1; holder <= kHolders; ++holder) {
        SCOPED_TRACE(testing::Message() << "holder " << holder);
        // Pieces are numbered by position in `ids`, so holder 2, second in the list, is asked to
        // hold "piece 2 of 3".
        const std::string k = std::to_string(holder);
        const std::vector<std::string> notices = textsWith(0, account(holder),
            " to hold piece " + k + " of 3 of your recovery key. Any 2 pieces can bring you back into Velkani.");
        ASSERT_EQ(notices.size(), 1u);
        // `rfind` from position 0 matches only at the start of the text.
        EXPECT_EQ(notices[0].rfind("You asked :", 0), 0u) << notices[0];
        EXPECT_TRUE(eventually([&] {
            return !heldText(holder).empty()
                && textsWith(holder, account(0),
                       " asked you to hold piece " + k
                           + " of 3 of their recovery key. It is in Settings \u2192 Security \u2192 Recovery pieces I "
                             "hold. Show or send it only when they ask you in person.")
                       .size()
                == 1;
        }));
    }
    EXPECT_TRUE(eventually([&] { return allHeld(); })) << shares(0).dump();

    // The words as A gives them are the yardstick for every rebuild below.
    const std::string words = peer(0).ask(Json { { "op", "words" } })["words"].get<std::string>();
    std::vector<std::string> pieces;
    for (int holder = 1; holder <= kHolders; ++holder)
        pieces.push_back(heldText(holder));
    // All nine ordered pairs: the six of two different pieces must give the words in either order,
    // the three that repeat a piece must not.
    for (size_t i = 0; i < pieces.size(); ++i) {
        for (size_t j = 0; j < pieces.size(); ++j) {
            SCOPED_TRACE(testing::Message() << "pieces " << i + 1 << " and " << j + 1);
            if (i == j)
                EXPECT_TRUE(rebuild(Json::array({ pieces[i], pieces[j] }))["words"].is_null())
                    << "the same piece counts once";
            else
                EXPECT_EQ(rebuild(Json::array({ pieces[i], pieces[j] }))["words"], words);
        }
        EXPECT_TRUE(rebuild(Json::array({ pieces[i] }))["words"].is_null()) << "one piece is not enough";
    }
    // "VLKS1.<fp>.<t>.<n>.<i>.<d>" with the threshold forged down to 1.
    QStringList forged = QString::fromStdString(pieces[0]).split(u'.');
    ASSERT_EQ(forged.size(), 6);
    // Split at the dots, index 2 is the threshold; the other five fields go back unchanged. The
    // piece now claims that one is enough, and still rebuilds nothing alone.
    forged[2] = u"1"_s;
    EXPECT_TRUE(rebuild(Json::array({ forged.join(u'.').toStdString() }))["words"].is_null());

    // Setting up again takes every piece back before the new ones go out.
    ASSERT_EQ(setUp(ids, 2), ok());
    for (int holder = 1; holder <= kHolders; ++holder) {
        SCOPED_TRACE(testing::Message() << "holder " << holder);
        // A's own notice is expected as soon as the setup has answered; the holder's side travels
        // over the relay and is waited for.
        EXPECT_EQ(textsWith(0, account(holder), "You took back your recovery key piece from :").size(), 1u);
        // The new piece must have replaced the old one: two kept side by side would make
        // `heldText` empty. `pieces` counts from 0, so holder 3 is compared with `pieces[2]`.
        EXPECT_TRUE(eventually([&] {
            return textsWith(holder, account(0), " took back their recovery key piece.").size() == 1
                && !heldText(holder).empty() && heldText(holder) != pieces[size_t(holder - 1)];
        })) << shares(holder).dump();
    }
    // Old piece 1 with new piece 2: the numbers differ, so this is not the repeated-piece case
    // above.
    EXPECT_TRUE(rebuild(Json::array({ pieces[0], heldText(2) }))["words"].is_null()) << "pieces of two splits";
    // The new split works with holder 2 left out.
    EXPECT_EQ(rebuild(Json::array({ heldText(1), heldText(3) }))["words"], words);

    // A blocked contact holds nothing.
    ASSERT_EQ(peer(0).ask(Json { { "op", "blockContact" }, { "with", account(2).toStdString() } }), ok());
    // One blocked holder refuses the whole setup, though the other two would meet the threshold of
    // 2.
    EXPECT_EQ(setUp(ids, 2), Json({ { "error", "Only accepted :Handles can hold a piece." } }));
    // The refusal comes before any piece is taken back, so A still lists all three holders.
    EXPECT_EQ(shares(0)["holders"].size(), size_t(kHolders)) << "the last split stands";
    // Waits until the relay holds nothing for any of the four, so every message sent above was
    // taken.
    EXPECT_TRUE(eventually([&] { return undelivered() == 0; }));
}

} // namespace

} // namespace velkani::test
