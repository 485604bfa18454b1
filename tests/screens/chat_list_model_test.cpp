// The chat list's model against a headless state: order, sections, counts,
// filters, matches in messages, and the presence refresh. The model's
// matches come from the state's search over the real encrypted database; the
// search's debounce and generation guard are also driven with a scripted
// searcher that answers after a chosen delay on the manual clock, so tests
// decide when each answer arrives.

#include "app/data/message_store.h"
#include "app/screens/chats/chat_list_model.h"
#include "app/screens/chats/chat_message_search.h"
#include "app/screens/chats/presence_refresh.h"
#include "app/state/messages/messages_family.h"
#include "app/theme/theme_palette.h"
#include "app/theme/theme_qml.h"
#include "app/theme/velkani_tokens.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/await.h"
#include "tests/support/manual_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

#include <QAbstractItemModelTester>

#include <map>

namespace velkani::test {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Answer = ChatMessageSearch::Answer;

// Feeds chats, collections and stored messages into the state and compares the items the chat list
// model then shows. Most model tests write to the state, make it announce the change, and read the
// result through layout() or rowsOf(). Message matches take a longer path: text is set, the manual
// clock passes the 250 ms debounce, the search answers, and the model adds its hits. The search
// alone is tested with scripted answers, and the grouping of matches and the presence refresh have
// tests of their own.
struct ChatSpec {
    QString id;
    // Without a value the chat has no message at all.
    std::optional<qint64> lastArrival;
    // A second time that can place the chat in the list; the later of the two decides its
    // position.
    std::optional<qint64> listedAt;
    int unread = 0;
};

// The id also serves as the contact's name, so a search for a name can be read from the ids. The
// account id is "acct-" plus the id: chat "a" belongs to "acct-a".
Conversation chat(const ChatSpec& spec)
{
    QList<Message> messages;
    if (spec.lastArrival)
        messages.append(Message(spec.id + u"-m"_s, false, QStringLiteral("hi"), *spec.lastArrival));
    return Conversation(Contact(spec.id, spec.id, QString(), false, u"acct-"_s + spec.id), messages, spec.unread, true,
        std::nullopt, spec.listedAt);
}

Conversation groupChat(const QString& groupId, const QString& accountId)
{
    // The conversation id comes from the group id, so "team" appears in the list as "g:team". The
    // group has no messages and no listing time, and sorts after dated chats.
    Group group(groupId, groupId, { u"me"_s }, { u"me"_s }, 1, u"me"_s);
    return Conversation(Contact(Group::convIdFor(groupId), groupId, QString(), false, accountId), {}, 0, true, group);
}

// Answers each text after the delay scripted for it (0 when none), with the
// pairs scripted for it; records every search started.
struct ScriptedSearch {
    QStringList asked;
    std::map<QString, std::pair<std::chrono::milliseconds, Answer>> script;

    // The returned function keeps a pointer to this object, which must therefore outlive the
    // searches started through it.
    ChatMessageSearch::Searcher searcher()
    {
        return [this](QString text) -> QCoro::Task<Answer> {
            asked.append(text);
            // The entry is copied into the coroutine's frame, so after the delay nothing is read
            // from this object or from the searcher. A text without a script gets a new entry
            // here: no delay and no matches.
            const auto [delay, answer] = script[text];
            co_await delayFor(delay);
            co_return answer;
        };
    }
};

std::pair<QString, Message> pair(const QString& chatId, const QString& text)
{
    // Every message has the time 1, so any order the grouping shows comes from the position in the
    // list. The id joins chat and text, which keeps the messages of one chat apart.
    return { chatId, Message(chatId + u'/' + text, false, text, 1) };
}

QStringList hitIds(const ChatMessageSearch& search)
{
    QStringList ids;
    for (const ContentHit& hit : search.hits())
        ids.append(hit.conversationId);
    return ids;
}

// The model over the state, whose message search reads the real encrypted
// database once a test opens it.
class ChatListModelTest : public ScreenStoreTest {
protected:
    ChatListModelTest()
    {
        m_model = std::make_unique<ChatListModel>();
        // The tester listens to the model from the start and aborts the program at the first
        // change that breaks the rules of Qt's item models.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    ~ChatListModelTest() override
    {
        // The tester watches the model, so it is removed first.
        m_tester.reset();
        m_model.reset();
    }

    ChatListModel& model() { return *m_model; }
    // The state hands out its collections as read-only. Writing through this reference announces
    // nothing, so a test has to call changed() or alter the model's view or text before it reads
    // the rows.
    StoredCollections& collections() { return const_cast<StoredCollections&>(state().collections()); }
    void changed()
    {
        // Changes no value itself; it makes the state tell its listeners about what was written
        // directly before.
        state().update([](AppStateValues&) {});
    }
    void addChats(const std::vector<ChatSpec>& specs)
    {
        for (const ChatSpec& spec : specs)
            addChat(chat(spec));
    }
    void addCircle(const QString& id, const QString& name) { collections().circles[id] = CircleDef(id, name).toJson(); }
    void type(const QString& text) { m_model->setSearchText(text); }
    // The database as the boot opens it, without the official chat it adds,
    // so that only the test's chats are listed.
    void openOwnStore()
    {
        // A fatal assertion leaves only the function it stands in. The wrapper stops this helper
        // when opening fails, and callers wrap their call in the same way to stop the test.
        ASSERT_NO_FATAL_FAILURE(openStore());
        // Done after the opening, because that is what adds the official chat.
        state().conversations().clear();
    }
    void store(const QString& chatId, const QString& id, const QString& text, qint64 t)
    {
        // Goes into the database and not into the conversation in the state, so these texts can
        // reach the list through the search alone.
        ASSERT_TRUE(await(state().messageStore().insertMessage(chatId, Message(id, false, text, t))));
    }
    // The database answers in order: once a later search has come back, every
    // search the model started before it has been answered too.
    void settleSearches()
    {
        await(state().messages().searchAllChats(u"settle"_s));
        // Lets the model handle the answers that have come back, so its rows are up to date when
        // this returns.
        drainEvents();
    }

    QVariant role(int row, ChatListModel::Role r) const { return m_model->data(m_model->index(row), r); }
    // One line per item: its kind, then what tells it apart.
    QStringList layout() const
    {
        QStringList lines;
        for (int row = 0; row < m_model->rowCount(); ++row) {
            const QString kind = role(row, ChatListModel::KindRole).toString();
            QString line = kind;
            if (kind == u"row" || kind == u"hit")
                line += u' ' + role(row, ChatListModel::ContactIdRole).toString();
            // A hit adds its count and text: two matches in bob's chat, with "pal old" shown, read
            // "hit bob x2 pal old".
            if (kind == u"hit")
                line += u" x"_s + QString::number(role(row, ChatListModel::HitCountRole).toInt()) + u' '
                    + role(row, ChatListModel::HitTextRole).toString();
            // The suffix covers the main, archived and blocked headings with one test.
            if (kind.endsWith(u"heading") || kind == u"matches-caption")
                line += u' ' + QString::number(role(row, ChatListModel::SectionCountRole).toInt());
            // All requests share one item, which carries their ids: "requests req,req2".
            if (kind == u"requests")
                line += u' ' + role(row, ChatListModel::IdsRole).toStringList().join(u',');
            // Tells an empty result of a search from a list that is empty for another reason.
            if (kind == u"empty" && role(row, ChatListModel::SearchingEmptyRole).toBool())
                line += u" searching";
            lines.append(line);
        }
        return lines;
    }
    // Collects ids across the sections, so "row" includes archived and blocked chats as well as
    // those of the main section.
    QStringList rowsOf(const QString& kind) const
    {
        QStringList ids;
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (role(row, ChatListModel::KindRole).toString() == kind)
                ids.append(role(row, ChatListModel::ContactIdRole).toString());
        }
        return ids;
    }

    // Declared before the model, so the manual clock is in place when the model is built and stays
    // until it is gone.
    ManualClock m_clock;
    std::unique_ptr<ChatListModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

TEST_F(ChatListModelTest, main_section_sorts_newest_first_and_keeps_state_order_on_ties)
{
    struct Case {
        const char* name;
        std::vector<ChatSpec> chats;
        QStringList expected;
    };
    // In the last case "listed" counts as 400, since its listing is later than its message at 100.
    // "stale-listing" keeps 350 because its listing at 50 is older, and "msg" follows with 300. In
    // the second case a listing alone, at 2, beats a message at 1.
    const std::vector<Case> cases {
        { "equal times keep the state's order", { { u"a"_s, 500 }, { u"b"_s, 900 }, { u"c"_s, 500 }, { u"d"_s, 500 } },
            { u"b"_s, u"a"_s, u"c"_s, u"d"_s } },
        { "no message and no listing time sorts last",
            { { u"none"_s }, { u"old"_s, 1 }, { u"new"_s, std::nullopt, 2 } }, { u"new"_s, u"old"_s, u"none"_s } },
        { "a listing newer than the last message wins",
            { { u"msg"_s, 300 }, { u"listed"_s, 100, 400 }, { u"stale-listing"_s, 350, 50 } },
            { u"listed"_s, u"stale-listing"_s, u"msg"_s } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state().conversations().clear();
        addChats(c.chats);
        EXPECT_EQ(rowsOf(u"row"_s), c.expected);
    }
}

TEST_F(ChatListModelTest, each_chat_lands_in_one_section_in_page_order)
{
    addChats({ { u"plain"_s, 10 }, { u"arch"_s, 20 }, { u"req"_s, 30 }, { u"blk-arch"_s, 40 }, { u"blk-req"_s, 50 },
        { u"req2"_s, 5 } });
    addChat(groupChat(u"team"_s, u"acct-team"_s));
    MessagePlacement& placement = state().placement();
    // Requests, blocks and archived chats are all recorded by account id. The group's account is
    // among the requests on purpose, to show that it stays in the main section.
    placement.pendingRequests = { u"acct-req"_s, u"acct-blk-req"_s, u"acct-req2"_s, u"acct-team"_s };
    placement.blocked = { u"acct-blk-arch"_s, u"acct-blk-req"_s };
    collections().archived = { u"acct-arch"_s, u"acct-blk-arch"_s };
    changed();

    // The blocked rows follow the state's order and not the time: "blk-arch" at 40 stands before
    // "blk-req" at 50. In the main section the group comes last because it has no time.
    EXPECT_EQ(layout(),
        (QStringList { u"requests req,req2"_s, u"main-heading 2"_s, u"row plain"_s, u"row g:team"_s,
            u"archived-heading 1"_s, u"row arch"_s, u"blocked-heading 2"_s, u"row blk-arch"_s, u"row blk-req"_s }))
        << "blocked wins over archived and request; a group is never a request";
    // Headings and the requests item take up rows too, so row 3 is the group, row 5 the archived
    // chat and row 7 the first blocked one.
    EXPECT_FALSE(role(3, ChatListModel::ArchivedRole).toBool());
    EXPECT_TRUE(role(5, ChatListModel::ArchivedRole).toBool());
    EXPECT_TRUE(role(7, ChatListModel::BlockedRole).toBool());
}

TEST_F(ChatListModelTest, accents_cycle_by_section_position)
{
    // The times fall from 100 to 95, so m0 to m5 appear in the order in which they are added.
    for (int i = 0; i < 6; ++i)
        addChat(chat({ u"m"_s + QString::number(i), 100 - i }));
    addChats({ { u"r"_s, 1 }, { u"b"_s, 1 } });
    state().placement().pendingRequests = { u"acct-r"_s };
    state().placement().blocked = { u"acct-b"_s };
    changed();

    const QColor brand = qcolour(VelkaniColors::brand());
    const QColor violet = qcolour(VelkaniColors::violet());
    const VelkaniTokens tokens = VelkaniTokens::fromPalette(VelkaniColors::current());
    QList<QColor> mainAccents;
    for (int row = 0; row < model().rowCount(); ++row) {
        const QString kind = role(row, ChatListModel::KindRole).toString();
        const QColor accent = role(row, ChatListModel::AccentRole).value<QColor>();
        if (kind == u"requests")
            EXPECT_EQ(accent, qcolour(tokens.cyan));
        else if (kind == u"row" && role(row, ChatListModel::BlockedRole).toBool())
            EXPECT_EQ(accent, qcolour(tokens.muted));
        else if (kind == u"row")
            mainAccents.append(accent);
    }
    // Among these six positions the fifth alone is violet; the sixth is back to the brand colour.
    EXPECT_EQ(mainAccents, (QList<QColor> { brand, brand, brand, brand, violet, brand }));
}

TEST_F(ChatListModelTest, counts_follow_the_name_match_not_the_filters)
{
    // The third value is the listing time, left empty here, and the fourth the unread count. Bob
    // has unread messages and a circle, so he would show up in the counts below if the name were
    // ignored.
    addChats({ { u"anna"_s, 1, {}, 2 }, { u"andy"_s, 2 }, { u"bob"_s, 3, {}, 1 }, { u"arch-an"_s, 4, {}, 5 } });
    addChat(groupChat(u"an-team"_s, u"acct-g"_s));
    collections().archived = { u"acct-arch-an"_s };
    // Stars and circles are kept by contact id, unlike the archive, which uses account ids. An id
    // of the wrong kind simply matches nothing.
    collections().starred = { u"andy"_s };
    addCircle(u"c1"_s, u"work"_s);
    addCircle(u"c2"_s, u"Home"_s);
    collections().circleOf = { { u"anna"_s, u"c1"_s }, { u"bob"_s, u"c1"_s } };
    model().setView(1);
    type(u"  AN "_s);

    // "  AN " is trimmed and compared without regard to case, which matches anna, andy, arch-an
    // and an-team: 4 in all. Of these, anna and arch-an are unread, andy is starred, and an-team
    // is a group.
    EXPECT_EQ(model().quickCounts(), (QVariantList { 4, 2, 1, 1 })) << "the archived chat counts too; bob does not";
    EXPECT_EQ(model().circleTotal(), 1);
    const auto capsule = [](const char* id, const char* name, int count) {
        return QVariant(QVariantMap {
            { u"id"_s, QString::fromUtf8(id) }, { u"name"_s, QString::fromUtf8(name) }, { u"count"_s, count } });
    };
    // Anna and bob are both in "work", but bob's name does not match, so its count is 1. A circle
    // without matches is still listed, with 0.
    EXPECT_EQ(model().circleCapsules(), (QVariantList { capsule("c2", "Home", 0), capsule("c1", "work", 1) }))
        << "by lower-cased name, counted over the name matches";
    EXPECT_EQ(rowsOf(u"row"_s), (QStringList { u"anna"_s, u"arch-an"_s })) << "the unread filter applies to rows";
    // The main numbers leave out the archived section: arch-an passes the filter, but its row and
    // its 5 unread messages are not counted, which leaves anna with 2.
    EXPECT_EQ(model().mainCount(), 1);
    EXPECT_EQ(model().mainUnread(), 2);
    EXPECT_EQ(model().mainTitle(), u"Unread :Handles"_s);
    EXPECT_TRUE(model().filterActive());
}

TEST_F(ChatListModelTest, view_choices_set_the_filters_as_the_menu_says)
{
    addChats({ { u"a"_s, 1 } });
    addCircle(u"c1"_s, u"Work"_s);
    struct Case {
        const char* name;
        int value;
        int quick;
        bool focus;
        QString circle;
    };
    // Showing all circles is a filter value of its own; an empty string means that no circle
    // filter is set.
    const QString all = ChatListModel::allCirclesSentinel();
    const std::vector<Case> cases {
        { "Focus keeps the quick filter and drops the circle", ChatListModel::kViewFocus, 2, true, {} },
        { "Circles leaves Focus and resets the quick filter", ChatListModel::kViewCircles, 0, false, all },
        { "a quick filter leaves Focus and the circle", 3, 3, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from quick filter 2 with a circle selected, so both a value that is
        // kept and one that is reset can be seen.
        model().setView(2);
        model().selectCircle(u"c1"_s);
        model().setView(c.value);
        EXPECT_EQ(model().quickFilter(), c.quick);
        EXPECT_EQ(model().focusMode(), c.focus);
        EXPECT_EQ(model().circleFilter(), c.circle);
    }
}

TEST_F(ChatListModelTest, circle_filters_pick_assigned_chats_and_a_deleted_circle_is_dropped)
{
    addChats({ { u"a"_s, 3 }, { u"b"_s, 2 }, { u"c"_s, 1, {}, 1 } });
    addCircle(u"c1"_s, u"Work"_s);
    addCircle(u"c2"_s, u"Home"_s);
    collections().circleOf = { { u"a"_s, u"c1"_s }, { u"b"_s, u"c2"_s } };
    model().setView(1);
    model().selectAllCircles();
    // Neither a nor b has unread messages, so they could not appear if Unread still applied. Chat
    // c is unread but has no circle, and is left out.
    EXPECT_EQ(rowsOf(u"row"_s), (QStringList { u"a"_s, u"b"_s })) << "the circle filter overrides the quick filter";
    EXPECT_EQ(model().mainTitle(), u"All from Circles"_s);
    // No single circle is chosen while all of them are shown, so this is empty although a circle
    // filter is on.
    EXPECT_EQ(model().selectedCircle(), QString());

    model().selectCircle(u"c2"_s);
    EXPECT_EQ(rowsOf(u"row"_s), QStringList { u"b"_s });
    EXPECT_EQ(model().mainTitle(), u"Home :Handles"_s);
    EXPECT_EQ(model().mainIcon(), u"circles"_s);
    // Row 0 is the heading, so row 1 is chat b.
    EXPECT_FALSE(role(1, ChatListModel::ShowCircleRole).toBool()) << "no circle tag while one circle is shown";

    // The assignment of b to the circle stays behind. The model has to notice from the missing
    // circle itself that its filter no longer holds, which it does on the next change of the
    // state.
    collections().circles.erase(u"c2"_s);
    changed();
    EXPECT_EQ(model().circleFilter(), QString());
    EXPECT_EQ(rowsOf(u"row"_s), QStringList { u"c"_s }) << "back to the quick filter, still Unread";
}

TEST_F(ChatListModelTest, message_matches_skip_chats_shown_and_unknown_ids)
{
    ASSERT_NO_FATAL_FAILURE(openOwnStore());
    addChats({ { u"alice"_s, 3 }, { u"alfred"_s, 2 }, { u"bob"_s, 1 } });
    // Newest first as the database answers: alice, alfred, the unknown
    // chat, then bob's two.
    ASSERT_NO_FATAL_FAILURE(store(u"alice"_s, u"a1"_s, u"al one"_s, 500));
    ASSERT_NO_FATAL_FAILURE(store(u"alfred"_s, u"f1"_s, u"al\r\ntwo"_s, 400));
    ASSERT_NO_FATAL_FAILURE(store(u"gone"_s, u"g1"_s, u"al"_s, 350));
    ASSERT_NO_FATAL_FAILURE(store(u"bob"_s, u"b2"_s, u"pal\nnew"_s, 300));
    ASSERT_NO_FATAL_FAILURE(store(u"bob"_s, u"b1"_s, u"pal old"_s, 200));
    // With nothing unread this filter hides every row, so alice and alfred match by name and are
    // still not shown.
    model().setView(1);
    type(u"al"_s);
    m_clock.advance(250ms);
    settleSearches();
    // The caption counts chats, not messages: 3 for alice, alfred and bob, although bob has two
    // matches. "gone" is dropped because the state has no such chat. Bob's text is his oldest
    // match, and a line break, also "\r\n", becomes one space.
    EXPECT_EQ(layout(),
        (QStringList { u"main-heading 0"_s, u"matches-caption 3"_s, u"hit alice x1 al one"_s, u"hit alfred x1 al two"_s,
            u"hit bob x2 pal old"_s }))
        << "name matches filtered out by Unread show as hits; no empty state";

    model().setView(0);
    // The trailing space changes the field but not the trimmed text. That is enough to start
    // another search, which is needed because a change of filter clears the matches.
    type(u"al "_s);
    m_clock.advance(250ms);
    settleSearches();
    EXPECT_EQ(layout(),
        (QStringList {
            u"main-heading 2"_s, u"row alice"_s, u"row alfred"_s, u"matches-caption 1"_s, u"hit bob x2 pal old"_s }))
        << "chats shown by name are not repeated";
}

TEST_F(ChatListModelTest, matches_are_cleared_by_filters_and_by_an_empty_field_at_once)
{
    ASSERT_NO_FATAL_FAILURE(openOwnStore());
    addChats({ { u"bob"_s, 1 } });
    ASSERT_NO_FATAL_FAILURE(store(u"bob"_s, u"b1"_s, u"x marks"_s, 100));
    ASSERT_NO_FATAL_FAILURE(store(u"bob"_s, u"b2"_s, u"xy marks"_s, 200));
    struct Case {
        const char* name;
        std::function<void(ChatListModel&)> change;
        QStringList after;
    };
    // After the filter change the text is still in the field, so the list is empty because of a
    // search. The field of two spaces counts as empty, so bob's row returns and his matches go.
    const std::vector<Case> cases {
        { "a filter change", [](ChatListModel& m) { m.setView(0); }, { u"main-heading 0"_s, u"empty searching"_s } },
        { "an emptied field", [](ChatListModel& m) { m.setSearchText(u"  "_s); },
            { u"main-heading 1"_s, u"row bob"_s } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the field first drops what the previous case left behind, so the wait below
        // sees matches of this round.
        type(QString());
        type(u"x"_s);
        m_clock.advance(250ms);
        VELKANI_WAIT_EQ(rowsOf(u"hit"_s), QStringList { u"bob"_s });
        type(u"xy"_s);
        m_clock.advance(250ms); // the search for "xy" is under way
        c.change(model());
        // Checked without any wait: the matches have to go with the change itself, not when the
        // next answer comes.
        EXPECT_EQ(layout(), c.after);
        // Gives the "xy" answer time to arrive. It would match bob's second message, so a model
        // that accepted it would show a hit again.
        settleSearches();
        EXPECT_EQ(layout(), c.after) << "the answer under way does not bring the matches back";
    }
}

// The search's timing with answers scripted per text.
class ChatMessageSearchTest : public ::testing::Test {
protected:
    ManualClock m_clock;
    ScriptedSearch m_scripted;
    // Declared last and so destroyed first, before the script its searcher points to and before
    // the clock.
    std::unique_ptr<ChatMessageSearch> m_search = std::make_unique<ChatMessageSearch>(m_scripted.searcher());
};

TEST_F(ChatMessageSearchTest, keystrokes_within_the_debounce_start_one_search_for_the_last_text)
{
    m_search->textChanged(u"h"_s);
    // Each keystroke restarts the 250 ms. "he" is typed at 200 ms, so nothing has been asked at
    // 449 ms, and the search starts at 450 ms.
    m_clock.advance(200ms);
    m_search->textChanged(u"he"_s);
    m_clock.advance(249ms);
    EXPECT_TRUE(m_scripted.asked.isEmpty());
    m_clock.advance(1ms);
    EXPECT_EQ(m_scripted.asked, QStringList { u"he"_s });
    // The same text after trimming is still asked again, and the searcher gets it without the
    // spaces.
    m_search->textChanged(u" he "_s);
    m_clock.advance(250ms);
    EXPECT_EQ(m_scripted.asked, (QStringList { u"he"_s, u"he"_s })) << "the trimmed text, case kept";
}

TEST_F(ChatMessageSearchTest, an_overtaken_answer_is_dropped_and_earlier_ones_stay_until_replaced)
{
    m_scripted.script[u"a"_s] = { 0ms, { pair(u"bob"_s, u"a"_s) } };
    // The slow answer is the point: "ab" starts at 500 ms and is due at 1500 ms, while "abc"
    // starts at 750 ms and is due at 850 ms. The older search therefore answers last.
    m_scripted.script[u"ab"_s] = { 1000ms, { pair(u"carl"_s, u"ab"_s) } };
    m_scripted.script[u"abc"_s] = { 100ms, { pair(u"dora"_s, u"abc"_s) } };

    m_search->textChanged(u"a"_s);
    m_clock.advance(250ms);
    EXPECT_EQ(hitIds(*m_search), QStringList { u"bob"_s }) << "an answer before the next search starts applies";

    m_search->textChanged(u"ab"_s);
    m_clock.advance(250ms); // the search for "ab" is under way
    m_search->textChanged(u"abc"_s);
    EXPECT_EQ(hitIds(*m_search), QStringList { u"bob"_s }) << "the previous matches stay while searches run";
    // Covers the debounce of 250 ms and the delay of 100 ms, so the answer for "abc" arrives
    // exactly at the end of this step.
    m_clock.advance(350ms);
    EXPECT_EQ(hitIds(*m_search), QStringList { u"dora"_s });
    m_clock.advance(1s); // the answer for "ab" arrives last
    EXPECT_EQ(hitIds(*m_search), QStringList { u"dora"_s });
    // All three searches were really started. An overtaken one is not prevented; its answer is
    // ignored when it comes.
    EXPECT_EQ(m_scripted.asked, (QStringList { u"a"_s, u"ab"_s, u"abc"_s }));
}

TEST_F(ChatMessageSearchTest, an_answer_after_the_search_is_gone_is_ignored)
{
    m_scripted.script[u"b"_s] = { 500ms, { pair(u"bob"_s, u"b"_s) } };
    m_search->textChanged(u"b"_s);
    m_clock.advance(250ms);
    // The answer is due 500 ms after the search began, so it now arrives with no search object
    // left. The test passes if that touches nothing destroyed; the check below confirms that a
    // search was under way.
    m_search.reset();
    m_clock.advance(1s);
    EXPECT_EQ(m_scripted.asked, QStringList { u"b"_s });
}

TEST_F(ChatListModelTest, matches_come_from_the_database_grouped_per_chat)
{
    ASSERT_NO_FATAL_FAILURE(openStore());
    for (const char* id : { "alice", "bob", "carol" })
        addChat(chat({ QString::fromUtf8(id), 1 }));
    ASSERT_NO_FATAL_FAILURE(store(u"alice"_s, u"a1"_s, u"lunch at noon"_s, 100));
    ASSERT_NO_FATAL_FAILURE(store(u"bob"_s, u"b1"_s, u"Lunch\ntomorrow?"_s, 200));
    ASSERT_NO_FATAL_FAILURE(store(u"bob"_s, u"b2"_s, u"no LUNCH"_s, 300));
    ASSERT_NO_FATAL_FAILURE(store(u"carol"_s, u"c1"_s, u"dinner"_s, 400));
    // A model of its own, created after the database is open and the chats are in place, unlike
    // the fixture's.
    ChatListModel model;
    model.setSearchText(u"lunch"_s);
    m_clock.advance(250ms);
    // Reads the model anew on each call, so the wait below can repeat it until the database has
    // answered.
    const auto hits = [&] {
        QStringList found;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex at = model.index(row);
            if (model.data(at, ChatListModel::KindRole) == u"hit"_s)
                found.append(model.data(at, ChatListModel::ContactIdRole).toString() + u' '
                    + model.data(at, ChatListModel::HitTextRole).toString() + u" x"_s
                    + QString::number(model.data(at, ChatListModel::HitCountRole).toInt()));
        }
        return found;
    };
    // Bob comes first because his newest match, at 300, is later than alice's at 100, yet the text
    // shown is his older one from 200. "Lunch" and "LUNCH" both match, which makes 2, and carol's
    // message does not match.
    VELKANI_WAIT_EQ(hits(), (QStringList { u"bob Lunch tomorrow? x2"_s, u"alice lunch at noon x1"_s }));
}

TEST(ChatContentHits, grouped_per_chat_in_order_of_newest_match_showing_the_oldest)
{
    // The input stands for matches sorted newest first. Chat b is met first and so leads; each
    // later match of a chat replaces the text and adds one, which ends with "b1" and 3.
    const QList<ContentHit> groups = groupContentHits({ pair(u"b"_s, u"b3"_s), pair(u"a"_s, u"a2"_s),
        pair(u"b"_s, u"b2"_s), pair(u"a"_s, u"a1"_s), pair(u"b"_s, u"b1"_s), pair(u"c"_s, u"c1"_s) });
    QStringList seen;
    for (const ContentHit& g : groups)
        seen.append(g.conversationId + u' ' + g.message.text() + u' ' + QString::number(g.count));
    EXPECT_EQ(seen, (QStringList { u"b b1 3"_s, u"a a1 2"_s, u"c c1 1"_s }));
}

TEST(ChatPresenceRefresh, runs_after_the_loop_turns_then_every_period)
{
    ManualClock clock;
    int calls = 0;
    auto refresh = std::make_unique<PresenceRefresh>(20s, [&] { ++calls; });
    EXPECT_EQ(calls, 0) << "not while the page is still being built";
    // The first call needs a turn of the event loop but no step of the clock, which has not moved
    // yet.
    VELKANI_WAIT_EQ(calls, 1);
    // One millisecond short of the period; events are handled before the check, so a call made too
    // early would be counted.
    clock.advance(19999ms);
    drainEvents();
    EXPECT_EQ(calls, 1);
    clock.advance(1ms);
    VELKANI_WAIT_EQ(calls, 2);
    clock.advance(20s);
    VELKANI_WAIT_EQ(calls, 3);
    // Three more periods pass after the object is gone, and the count must stay at 3. A timer left
    // running would call into the destroyed object.
    refresh.reset();
    clock.advance(60s);
    drainEvents();
    EXPECT_EQ(calls, 3);
}

} // namespace
} // namespace velkani::test
