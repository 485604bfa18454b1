// The review queue and the moderation sheet in a window over the state and
// the local relay's Echo service: the rows each role gets on each author,
// an action sent with its target and answered by a notice, the empty
// queue, an Approve that takes the card away without a word, a failed
// Reject that keeps it with the state's sentence, and the kind of a
// waiting post.

#include "app/screens/echo/echo_moderation.h"
#include "app/util/json_parse.h"
#include "tests/screens/echo/echo_window_fixture.h"
#include "tests/screens/screen_shots.h"

namespace velkani::test {
namespace {

// What makes one of these a moderator or conductor is the Echo's "conductor" and "mods" entries in
// each test, not the string itself. They only have to differ from each other and from the user's
// own key.
const QString kMember = u"bWVtYmVyLXBvc3Rlci1rZXktb2YtdGhpcnR5LXR3byBi"_s;
const QString kModerator = u"bW9kZXJhdG9yLXBvc3Rlci1rZXktb2YtdGhpcnR5LXQ"_s;
const QString kConductor = u"Y29uZHVjdG9yLXBvc3Rlci1rZXktb2YtdGhpcnR5LXQ"_s;

// Two kinds of test share this fixture: some ask for the rows of a made-up post without opening a
// sheet, others open a sheet as a task in m_sheet and tap in it. What was sent is read back from
// m_mods, which stays empty until watchMods() is called.
class EchoModerationScreenTest : public EchoWindowTest {
protected:
    void watchMods()
    {
        // The hook only listens. Returning nullopt leaves the answer to the relay, so the action
        // really takes effect there.
        relay().server->addHook([this](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
            if (r.path.endsWith(u"/mod"_s))
                m_mods.push_back(parseJson(r.body));
            return std::nullopt;
        });
    }
    // The Echo is looked up afresh at each call, so a change of roles fetched from the relay is
    // seen at once. The user must already be attuned to E1, as the result of the search is used
    // unchecked.
    const PublicEcho& echo() { return *echoes().stored().attuned.find(u"E1"_s); }
    // Id and author are all the choice of rows gets to see here; everything else keeps its
    // default.
    EchoPost postBy(const QString& pn)
    {
        EchoPost post;
        post.id = u"p1"_s;
        post.pn = pn;
        return post;
    }
    // Labels are kept in the order of the rows, so the comparisons check the order as well.
    QStringList actions(const EchoPost& post)
    {
        QStringList out;
        for (const PublicModRow& row : publicModRows(echoes(), echo(), post))
            out.append(row.label);
        return out;
    }
    // Null while no queue is open, which the last test relies on.
    ReviewQueueController* queue() const { return first<ReviewQueueController>(); }

    std::vector<Json> m_mods;
    std::optional<QCoro::Task<>> m_sheet;
};

TEST_F(EchoModerationScreenTest, each_role_gets_its_rows_on_each_author)
{
    // The user moderates an Echo conducted by someone else.
    attuneAndOpen("open", kConductor, Json::array(), Json { { "mods", Json::array({ kModerator.toStdString() }) } });
    // The user's own key is known only after attuning, so the Echo is first created without it and
    // then set up again on the relay with the user among its moderators.
    const QString own = *echoes().posterKey(u"E1"_s);
    relay().echoes->createEcho(Json { { "id", "E1" }, { "handle", "waves" }, { "conductor", kConductor.toStdString() },
        { "mods", Json::array({ kModerator.toStdString(), own.toStdString() }) } });
    // The relay's new roles reach the state with this load; nullopt means it went without an
    // error.
    ASSERT_EQ(await(echoes().loadPublicPosts(u"E1"_s)), std::nullopt);
    // Without these two checks, a role that failed to change would show up only as puzzling rows
    // further down.
    ASSERT_TRUE(echoes().isModOf(echo()));
    ASSERT_FALSE(echoes().isConductorOf(echo()));
    EXPECT_EQ(actions(postBy(kMember)), (QStringList { u"Remove this post"_s, u"Mute this wave-mark"_s }));
    // A moderator may remove the Conductor's post but not mute the Conductor. A fellow moderator,
    // below, can be muted.
    EXPECT_EQ(actions(postBy(kConductor)), (QStringList { u"Remove this post"_s }));
    EXPECT_EQ(actions(postBy(kModerator)), (QStringList { u"Remove this post"_s, u"Mute this wave-mark"_s }));

    // The user conducts.
    relay().echoes->createEcho(Json { { "id", "E1" }, { "handle", "waves" }, { "conductor", own.toStdString() },
        { "mods", Json::array({ kModerator.toStdString() }) } });
    ASSERT_EQ(await(echoes().loadPublicPosts(u"E1"_s)), std::nullopt);
    ASSERT_TRUE(echoes().isConductorOf(echo()));
    // Only the Conductor gets to appoint and to unmute. Unmute is offered although nobody has been
    // muted in this test.
    EXPECT_EQ(actions(postBy(kMember)),
        (QStringList {
            u"Remove this post"_s, u"Mute this wave-mark"_s, u"Appoint as moderator"_s, u"Unmute this wave-mark"_s }));
    EXPECT_EQ(actions(postBy(kModerator)),
        (QStringList {
            u"Remove this post"_s, u"Mute this wave-mark"_s, u"Dismiss as moderator"_s, u"Unmute this wave-mark"_s }));
    // On one's own post the rows that would act against oneself, mute and appoint, are gone.
    EXPECT_EQ(actions(postBy(own)), (QStringList { u"Remove this post"_s, u"Unmute this wave-mark"_s }));
}

TEST_F(EchoModerationScreenTest, a_chosen_row_is_sent_with_its_target_and_answered_by_a_notice)
{
    const Json posts
        = Json::array({ { { "id", "r1" }, { "pn", kMember.toStdString() }, { "body", "hi" }, { "created", 1 } } });
    attuneAndOpen("open", std::nullopt, posts);
    watchMods();
    // A copy, so both rounds work on the same post whatever the first action does to the list.
    const EchoPost post = echoes().posts(u"E1"_s)->front();
    struct Case {
        const char* row;
        QString target;
    };
    // The target differs by action: muting names the author's key, removing names the post's id.
    for (const Case& c : { Case { "mod-mute", kMember }, Case { "mod-remove", u"r1"_s } }) {
        SCOPED_TRACE(c.row);
        // Emptied for each round, so the size of 1 below means exactly one request for this row.
        m_mods.clear();
        m_sheet.emplace(showPublicModSheet(page(), u"E1"_s, post));
        if (c.target == kMember)
            saveScreenShots(m_window.get(), u"echo-mod-sheet"_s);
        tap(QString::fromUtf8(c.row));
        // The task ends when the sheet is done with the action, so the request has been recorded
        // by then.
        VELKANI_WAIT_TRUE(m_sheet->isReady());
        ASSERT_EQ(m_mods.size(), 1u);
        EXPECT_EQ(QString::fromStdString(m_mods[0]["target"].get<std::string>()), c.target);
        EXPECT_EQ(noticeText(), u"Done"_s);
    }
}

TEST_F(EchoModerationScreenTest, the_queue_empties_on_approve_and_keeps_a_post_whose_reject_failed)
{
    // Three posts but only two waiting: r0 has no pending status and is there as the parent q2
    // replies to.
    const Json posts = Json::array({
        { { "id", "q1" }, { "pn", kMember.toStdString() }, { "body", "wait" }, { "status", "pending" },
            { "created", 1 } },
        { { "id", "r0" }, { "pn", kMember.toStdString() }, { "body", "root" }, { "created", 1 } },
        { { "id", "q2" }, { "pn", kMember.toStdString() }, { "body", "reply" }, { "parent", "r0" },
            { "status", "pending" }, { "created", 2 } },
    });
    attuneAndOpen("all", std::nullopt, posts);
    m_sheet.emplace(showReviewQueueSheet(page(), u"E1"_s));
    // The queue is null until the sheet has opened, so it is tested before its count is asked for.
    ASSERT_TRUE(waitUntil([&] { return queue() && queue()->waiting() == 2; }));
    EXPECT_EQ(queue()->header(), u":::waves · 2 waiting"_s);
    EXPECT_EQ(queue()->explanation(),
        u"Review: Everyone waits. Approve publishes and counts it; Reject keeps it out. Either is a signed action."_s);
    // The kind depends on the parent: q1 has none and is a Resonance, q2 answers r0 and is a
    // Reverb.
    EXPECT_EQ(queue()->cards()[0].toMap()[u"kind"_s], u"Resonance"_s);
    EXPECT_EQ(queue()->cards()[1].toMap()[u"kind"_s], u"Reverb"_s);
    saveScreenShots(m_window.get(), u"echo-review-queue"_s);

    // A refused Reject keeps the card and shows the state's sentence.
    relay().server->addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        // Only a request whose body names a reject is refused, so the Approve of q1 goes through
        // while this hook is still in place.
        if (!r.path.endsWith(u"/mod"_s) || !r.body.contains("reject"))
            return std::nullopt;
        return relay::HookAction::answer(relay::RelayResponse::json(403, Json { { "error", "forbidden" } }));
    });
    tap(u"queue-reject-q2"_s);
    VELKANI_WAIT_TRUE(!noticeText().isEmpty());
    EXPECT_EQ(queue()->waiting(), 2);
    const QString refusal = noticeText();
    // The refusal is dismissed by hand. Otherwise its sentence could still be showing when the
    // Approve is checked for leaving no notice.
    NoticeSlot::instance()->done(NoticeSlot::instance()->current());
    VELKANI_WAIT_EQ(noticeText(), QString());

    // Approve takes the card away without a notice.
    tap(u"queue-approve-q1"_s);
    VELKANI_WAIT_EQ(queue()->waiting(), 1);
    EXPECT_EQ(noticeText(), QString()) << "after the refusal " << refusal.toStdString();
    relay().server->clearHooks();
    // The post whose Reject failed is still a working card and can be approved.
    tap(u"queue-approve-q2"_s);
    VELKANI_WAIT_EQ(queue()->waiting(), 0);
    EXPECT_EQ(queue()->header(), u":::waves · 0 waiting"_s);
    EXPECT_NE(shown(u"queue-empty"_s), nullptr);
}

TEST_F(EchoModerationScreenTest, a_member_gets_the_states_sentence_and_no_queue)
{
    attuneAndOpen("all", kConductor);
    m_sheet.emplace(showReviewQueueSheet(page(), u"E1"_s));
    // With nothing to show, the task ends by itself and the sentence is already up, so the next
    // line reads it without waiting.
    VELKANI_WAIT_TRUE(m_sheet->isReady());
    EXPECT_EQ(noticeText(), u"Only the Conductor or a moderator can see the queue."_s);
    EXPECT_EQ(queue(), nullptr);
}

} // namespace
} // namespace velkani::test
