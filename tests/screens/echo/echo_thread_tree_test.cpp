// The reply trees and post cards of Echoes over hand-made nodes: order on
// every level, trees that end on a parent cycle and count each node once,
// the indent and the counting texts, the card's flags for pending and
// removed posts and its preview of the strongest replies, and the order of
// Resonances by Amplitude and time.

#include "app/screens/echo/echo_post_card.h"
#include "app/screens/echo/echo_thread_sheet.h"
#include "app/screens/echo/echo_thread_tree.h"
#include "app/screens/echo/public_echo_view.h"
#include "tests/support/manual_clock.h"

#include <QVariantList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// A fixed start in epoch milliseconds, so the times that node() and the ordering test build from
// it are the same on every run.
constexpr qint64 kT0 = 1'790'000'000'000;

// Places a node `minute` minutes after kT0. Passing {} for the parent leaves it unset and makes a
// root. The facts are written twice, on the node and on its source, because the ordering test
// reads amplitude() from the source; both copies have to agree.
ThreadNode node(const char* id, std::optional<const char*> parent, qint64 minute, qint64 amp = 0)
{
    ThreadNode n;
    n.id = QString::fromLatin1(id);
    if (parent)
        n.parent = QString::fromLatin1(*parent);
    n.time = QDateTime::fromMSecsSinceEpoch(kT0 + minute * 60'000);
    n.amp = amp;
    n.body = u"body of "_s + n.id;
    n.source.id = n.id;
    n.source.parent = n.parent;
    n.source.created = n.time.toMSecsSinceEpoch();
    n.source.amp = amp;
    return n;
}

// Writes each row as id@depth, so comparing one list checks the order and the nesting together.
QStringList idsOf(const std::vector<ThreadRow>& rows)
{
    QStringList out;
    for (const ThreadRow& row : rows)
        out.append(row.node->id + u'@' + QString::number(row.depth));
    return out;
}

QStringList idsOf(const std::vector<ThreadNode>& nodes)
{
    QStringList out;
    for (const ThreadNode& n : nodes)
        out.append(n.id);
    return out;
}

TEST(EchoThreadTreeTest, replies_read_oldest_first_on_every_level_and_collapse_hides_only_the_subtree)
{
    // Listed out of time order on purpose.
    const std::vector<ThreadNode> nodes { node("r", {}, 0), node("b", "r", 5), node("a", "r", 2), node("b2", "b", 9),
        node("b1", "b", 7), node("a1", "a", 3), node("orphan", "gone", 1) };
    // The tree is r with a (minute 2) and b (5), a with a1 (3), and b with b1 (7) and b2 (9).
    // Sorting all nodes by time alone would give the order a, a1, b, b1, b2 as well, so the depths
    // are what prove the nesting.
    const ThreadChildren children = threadChildren(nodes);
    EXPECT_EQ(
        idsOf(threadRows(children, u"r"_s, {})), (QStringList { u"a@0"_s, u"a1@1"_s, u"b@0"_s, u"b1@1"_s, u"b2@1"_s }));
    // Collapsing b drops b1 and b2 but keeps the row of b itself, which a reader needs in order to
    // open it again.
    EXPECT_EQ(idsOf(threadRows(children, u"r"_s, { u"b"_s })), (QStringList { u"a@0"_s, u"a1@1"_s, u"b@0"_s }));
    // The root has no row of its own here, so collapsing it leaves nothing.
    EXPECT_TRUE(threadRows(children, u"r"_s, { u"r"_s }).empty());
    // The five are a, a1, b, b1 and b2. The orphan hangs on a node that isn't in the list and
    // isn't counted.
    EXPECT_EQ(threadDescendants(children, u"r"_s), 5);
    // A reply whose parent is missing is neither a root nor below one.
    EXPECT_EQ(idsOf(threadRoots(nodes)), QStringList { u"r"_s });
}

TEST(EchoThreadTreeTest, a_parent_cycle_ends_and_counts_each_node_once)
{
    // x and y name each other as parent, z hangs on that loop and self is its own parent. Only ok
    // leads up to a real root.
    const std::vector<ThreadNode> nodes { node("r", {}, 0), node("x", "y", 1), node("y", "x", 2), node("z", "x", 3),
        node("self", "self", 4), node("ok", "r", 5) };
    const ThreadChildren children = threadChildren(nodes);
    // Every node of a looping chain counts as a root, once.
    EXPECT_EQ(idsOf(threadRoots(nodes)), (QStringList { u"r"_s, u"x"_s, u"y"_s, u"z"_s, u"self"_s }));
    // The nodes caught in the loop are roots with nothing below them: even z is not listed under
    // x, though x is its parent. Each is therefore shown exactly once.
    for (const char* id : { "x", "y", "z", "self" }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(threadDescendants(children, QString::fromLatin1(id)), 0);
        EXPECT_TRUE(threadRows(children, QString::fromLatin1(id), {}).empty());
    }
    EXPECT_EQ(threadDescendants(children, u"r"_s), 1);

    // A children map made by hand with a cycle still ends, each node once.
    ThreadChildren looped;
    // This map skips threadChildren(), so the walk itself has to stop. From a it reaches b, then
    // meets a again and passes over it, then c: two descendants, b at depth 0 and c at depth 1.
    looped[u"a"_s] = { node("b", "a", 1) };
    looped[u"b"_s] = { node("a", "b", 2), node("c", "b", 3) };
    EXPECT_EQ(threadDescendants(looped, u"a"_s), 2);
    EXPECT_EQ(idsOf(threadRows(looped, u"a"_s, {})), (QStringList { u"b@0"_s, u"c@1"_s }));
}

TEST(EchoThreadTreeTest, indents_and_counting_texts)
{
    // Depths are held between 0 and 6: -1 gives 0, while 7 and 40 both give 6, so a long chain of
    // replies stops moving to the right.
    const struct {
        int depth;
        int indent;
    } depths[] = { { -1, 0 }, { 0, 0 }, { 5, 5 }, { 6, 6 }, { 7, 6 }, { 40, 6 } };
    for (const auto& row : depths) {
        SCOPED_TRACE(row.depth);
        EXPECT_EQ(threadIndentDepth(row.depth), row.indent);
    }
    // Only a count of one takes the singular; zero reads as a plural.
    EXPECT_EQ(reverbCountText(1), u"1 Reverb"_s);
    EXPECT_EQ(reverbCountText(0), u"0 Reverbs"_s);
    EXPECT_EQ(reverbCountText(12), u"12 Reverbs"_s);
    // An open branch shows the bare count, a collapsed one adds "more" and turns the triangle.
    EXPECT_EQ(threadToggleText(3, false), u"\u25be 3"_s);
    EXPECT_EQ(threadToggleText(3, true), u"\u25b8 3 more"_s);
}

// Fixes the inputs that these tests don't vary. The input takes the address of the node, so `n`
// has to live until the card is built.
QVariantMap cardOf(const ThreadNode& n, std::vector<ThreadNode> replies, qsizetype reverbs, bool open, bool pending)
{
    return echoCardOf(EchoCardInput { &n, std::move(replies), reverbs, 0, open, pending, true });
}

TEST(EchoPostCardTest, pending_and_removed_posts_keep_only_the_actions_they_allow)
{
    const ThreadNode live = node("p", {}, 0);
    // The removed post is given a title and a picture so that the empty title and media line
    // checked below show that the card withholds them.
    ThreadNode removed = live;
    removed.removed = true;
    removed.title = u"kept title"_s;
    removed.pictures = { u"https://echo.test/m"_s };
    // The flags differ by case: a pending post can be shared but not opened, a removed one opened
    // but not shared, and a closed Echo loses only Amplify.
    const struct {
        const char* name;
        QVariantMap card;
        bool amplifiable, openable, shareable, pressable;
    } rows[] = {
        { "live", cardOf(live, {}, 0, true, false), true, true, true, true },
        { "pending", cardOf(live, {}, 0, true, true), false, false, true, false },
        { "removed", cardOf(removed, {}, 0, true, false), false, true, false, false },
        { "closed Echo", cardOf(live, {}, 0, false, false), false, true, true, true },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.card[u"amplifiable"_s].toBool(), row.amplifiable);
        EXPECT_EQ(row.card[u"openable"_s].toBool(), row.openable);
        EXPECT_EQ(row.card[u"shareable"_s].toBool(), row.shareable);
        EXPECT_EQ(row.card[u"pressable"_s].toBool(), row.pressable);
    }
    EXPECT_TRUE(rows[1].card[u"pending"_s].toBool());
    EXPECT_EQ(rows[2].card[u"title"_s].toString(), QString());
    EXPECT_EQ(rows[2].card[u"mediaLine"_s].toString(), QString());
    // With a count of zero the labels name the action; the next test shows them turning into
    // numbers.
    EXPECT_EQ(rows[0].card[u"ampLabel"_s].toString(), u"Amplify"_s);
    EXPECT_EQ(rows[0].card[u"reverbLabel"_s].toString(), u"Reverb"_s);
}

TEST(EchoPostCardTest, previews_are_the_two_strongest_live_replies_older_first_on_a_tie)
{
    const ThreadNode root = node("p", {}, 0, 1);
    // The weakest reply is listed first and is also the oldest, so neither list order nor age
    // alone would give the expected pair. Both fives beat the two, and minute 2 then goes before
    // minute 3.
    const std::vector<ThreadNode> replies { node("two", "p", 1, 2), node("five-old", "p", 2, 5),
        node("five-new", "p", 3, 5) };
    const QVariantMap card = cardOf(root, replies, 3, true, false);
    const QVariantList previews = card[u"previews"_s].toList();
    ASSERT_EQ(previews.size(), 2);
    EXPECT_EQ(previews[0].toMap()[u"body"_s].toString(), u"body of five-old"_s);
    EXPECT_EQ(previews[1].toMap()[u"body"_s].toString(), u"body of five-new"_s);
    EXPECT_EQ(card[u"viewAll"_s].toString(), u"View all 3 Reverbs"_s);
    EXPECT_EQ(card[u"ampLabel"_s].toString(), u"1"_s);
    EXPECT_EQ(card[u"reverbLabel"_s].toString(), u"3"_s);

    // The only reply removed: nothing to preview, the line still counts it.
    ThreadNode gone = node("gone", "p", 1);
    // The count is passed in apart from the replies, which is why the line can say 1 while there
    // is nothing to preview.
    gone.removed = true;
    const QVariantMap lone = cardOf(root, { gone }, 1, true, false);
    EXPECT_TRUE(lone[u"previews"_s].toList().isEmpty());
    EXPECT_EQ(lone[u"viewAll"_s].toString(), u"View 1 Reverb"_s);
    // Every reply previewed: no line.
    EXPECT_EQ(cardOf(root, { replies[0] }, 1, true, false)[u"viewAll"_s].toString(), QString());
}

TEST(PublicEchoOrderTest, equal_amplitudes_put_the_newer_first_and_newest_sorts_by_time)
{
    // "old" and "new" a second apart within one minute: their Amplitudes,
    // from whole minutes of age, are equal.
    const ManualClock clock(std::chrono::milliseconds(kT0 + 3 * 3'600'000 + 30'000));
    // The clock stands 3 h 30 s after kT0. "old" is then 179 min 30 s of age and "new", moved by a
    // second below, 179 min 29 s: both make 179 whole minutes.
    std::vector<ThreadNode> roots { node("old-loud", {}, 0, 9), node("old", {}, 1, 2), node("new", {}, 1, 2),
        node("quiet", {}, 3, 0) };
    // The time is held on the node and on its source, so both are moved by the same second.
    roots[2].time = roots[2].time.addSecs(1);
    roots[2].source.created += 1000;
    // Makes sure that the tie is real; without it the order below could come from a difference in
    // Amplitude.
    ASSERT_EQ(roots[1].source.amplitude(7), roots[2].source.amplitude(7));
    std::vector<ThreadNode> byAmp = roots;
    sortPublicRoots(byAmp, false, 7);
    EXPECT_EQ(idsOf(byAmp), (QStringList { u"old-loud"_s, u"new"_s, u"old"_s, u"quiet"_s }));
    std::vector<ThreadNode> byTime = roots;
    // Sorting by time ignores Amplitude: quiet, with none, comes first and old-loud, with the
    // most, last.
    sortPublicRoots(byTime, true, 7);
    EXPECT_EQ(idsOf(byTime), (QStringList { u"quiet"_s, u"new"_s, u"old"_s, u"old-loud"_s }));
}

TEST(PublicEchoOrderTest, review_wordings)
{
    // An empty or unknown mode reads as new voices, so a value the app doesn't know never shows as
    // open.
    const struct {
        const char* mode;
        const char* label;
    } rows[] = { { "open", "Open" }, { "all", "Everyone waits" }, { "new_voices", "New voices wait" },
        { "", "New voices wait" }, { "junk", "New voices wait" } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mode);
        EXPECT_EQ(reviewLabel(QString::fromLatin1(row.mode)), QString::fromLatin1(row.label));
    }
    EXPECT_EQ(reviewBlurb(u"open"_s), u"every post is live at once"_s);
    EXPECT_EQ(
        reviewBlurb(u"x"_s), u"a wave-mark's first three posts wait for review; after that they are live at once"_s);
}

} // namespace
} // namespace velkani::test
