// Appearance choices saved and read back by the next start's load, and the
// message order's re-sort and top-up over a real encrypted database.

#include "app/data/message_store.h"
#include "app/state/appearance/appearance_family.h"
#include "app/state/chats/chats_family.h"
#include "app/state/messages/messages_family.h"
#include "app/theme/chat_skin.h"
#include "app/theme/surface_skin.h"
#include "app/theme/theme_palette.h"
#include "tests/state/database_hold.h"
#include "tests/state/load_fixture.h"
#include "tests/state/store_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

class AppearanceTest : public test::LoadTest { };

TEST_F(AppearanceTest, choices_are_saved_once_per_change_and_read_back_at_the_next_start)
{
    AppState& s = load();
    int notified = 0;
    // Counts change signals over the whole run, and each step below is judged by the difference it
    // makes.
    QObject::connect(&s, &ChangeNotifier::changed, [&] { ++notified; });
    ChatSkin skin;
    skin.sent = 3;
    const SurfaceSkin surface = SurfaceSkin {}.withColour(SurfacePart::menuFill, 5);

    struct Step {
        const char* name;
        std::function<void()> act;
        int notifies;
    };
    // The steps depend on their order. An unknown theme changes nothing at first, but after
    // "forest" it falls back to "velkani" and notifies once, which is why the log below reads
    // forest, velkani, forest. Setting the theme mode notifies even when the mode is the same. The
    // repeated chat skin goes through encode and decode, so the stored form must compare equal to
    // the original.
    const Step steps[] = {
        { "unknown theme", [&] { s.appearance().setTheme(u"nope"_s); }, 0 },
        { "forest", [&] { s.appearance().setTheme(u"forest"_s); }, 1 },
        { "unknown theme after forest", [&] { s.appearance().setTheme(u"nope"_s); }, 1 },
        { "forest again", [&] { s.appearance().setTheme(u"forest"_s); }, 1 },
        { "forest unchanged", [&] { s.appearance().setTheme(u"forest"_s); }, 0 },
        { "mode unchanged", [&] { s.appearance().setThemeMode(ThemeMode::system); }, 1 },
        { "default skin equals the current one", [&] { s.appearance().setChatSkin(ChatSkin {}); }, 0 },
        { "chat skin", [&] { s.appearance().setChatSkin(skin); }, 1 },
        { "same chat skin", [&] { s.appearance().setChatSkin(ChatSkin::decode(skin.encode())); }, 0 },
        { "surface skin", [&] { s.appearance().setSurfaceSkin(surface); }, 1 },
        { "same surface skin", [&] { s.appearance().setSurfaceSkin(surface); }, 0 },
        { "line 2", [&] { s.appearance().setChatLine2(ChatLine2::message); }, 1 },
        { "same line 2", [&] { s.appearance().setChatLine2(ChatLine2::message); }, 0 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const int before = notified;
        step.act();
        EXPECT_EQ(notified - before, step.notifies);
    }
    EXPECT_EQ(logged(u"ui"_s, u"app_theme"),
        (std::vector<std::string> { R"({"id":"forest"})", R"({"id":"velkani"})", R"({"id":"forest"})" }));
    EXPECT_EQ(logged(u"ui"_s, u"theme_mode"), std::vector<std::string> { R"({"mode":"system"})" });
    // The preset is still the default one, but the changed sent value makes the skin as a whole no
    // longer default.
    EXPECT_EQ(logged(u"ui"_s, u"chat_skin"), std::vector<std::string> { R"({"preset":"default","default":false})" });
    EXPECT_EQ(logged(u"ui"_s, u"surface_skin"), std::vector<std::string> { R"({"parts":1,"default":false})" });
    EXPECT_EQ(logged(u"ui"_s, u"chat_line2"), std::vector<std::string> { R"({"v":"message"})" });
    EXPECT_EQ(s.appearance().appTheme().id, u"forest"_s);
    EXPECT_EQ(s.uiLocale(), u"en"_s) << "no language pack is active";

    // Saving goes on after the setter returns, so the next load has to wait until the values are
    // in the store.
    VELKANI_WAIT_EQ(stored(u"velkani.chat_line2"_s), std::optional<QString>(u"message"_s));
    VELKANI_WAIT_EQ(stored(u"velkani.theme_mode"_s), std::optional<QString>(u"system"_s));
    AppState& next = load();
    EXPECT_EQ(next.values().themeId, u"forest"_s);
    EXPECT_EQ(ChatSkin::decode(next.values().chatSkin), skin);
    EXPECT_EQ(SurfaceSkin::decode(next.values().surfaceSkin), surface);
    EXPECT_EQ(next.chats().chatLine2(), ChatLine2::message);
}

constexpr qint64 kBase = 1767225600000;
constexpr int kMessages = 100;
// Sent early, arrived late: outside the sent order's window, inside the received one's.
const QList<int> kLate { 5, 6, 7 };

QString idOf(int i)
{
    // Starting at 1000 keeps the ids equally long, so they sort as text in the same order as by
    // number: m1005 comes before m1050.
    return u"m%1"_s.arg(1000 + i);
}

Conversation lateArrivals()
{
    QList<Message> messages;
    for (int i = 0; i < kMessages; ++i) {
        const qint64 sent = kBase + i * 1000;
        // A message normally arrives 500 ms after it was sent. Message 5 is sent at kBase + 5000
        // but arrives at kBase + 95705, between message 95 at 95500 and message 96 at 96500, so it
        // is old in one order and recent in the other.
        Message m(idOf(i), i % 2 == 0, u"hello"_s, kLate.contains(i) ? kBase + 95'700 + i : sent + 500);
        m.setSentAt(sent);
        messages.append(std::move(m));
    }
    return Conversation(Contact(u"c1"_s, u"Ana"_s, u"ana"_s, false, u"acct-c1"_s), messages);
}

class MessageOrderTest : public test::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        putPhrase();
        test::await(state().initStore());
        // The messages are written by one state and loaded by the next, so the chat starts with a
        // window read from the database and not with the full list.
        test::await(state().messageStore().seedAll({ lateArrivals() }));
        AppState& s = restart();
        test::await(s.initStore());
        ASSERT_EQ(chat().messages().size(), MessageStore::kInboxWindow);
        // Older messages must remain in the database, or an order change would have nothing to top
        // up from.
        ASSERT_FALSE(chat().historyComplete());
        // Waiting in the undo window of a delete for me.
        const Message pending = *std::find_if(
            chat().messages().begin(), chat().messages().end(), [](const Message& m) { return m.id() == idOf(50); });
        s.messages().deleteForMe(chat(), pending);
    }

    // Looked up afresh on each call, so it follows the state across restart(). The chat must be
    // loaded.
    Conversation& chat() { return *state().loadedConversation(u"c1"_s); }

    // The ids the window should hold under `order`: the sent window but the
    // pending one, plus `extra`, sorted the way the list sorts.
    QStringList expected(MessageOrder order, const QList<int>& extra) const
    {
        // Starts from the generated messages and not from the loaded chat, so that a row the chat
        // lost or gained by mistake shows up as a difference.
        QList<Message> all = lateArrivals().messages();
        QList<Message> kept;
        for (int i = 0; i < kMessages; ++i) {
            if ((i >= kMessages - MessageStore::kInboxWindow || extra.contains(i)) && i != 50)
                kept.append(all[i]);
        }
        std::stable_sort(kept.begin(), kept.end(),
            [order](const Message& a, const Message& b) { return MessageClock::compare(a, b, order) < 0; });
        QStringList ids;
        for (const Message& m : kept)
            ids.append(m.id());
        return ids;
    }

    // Keeps the order of the list, so comparing with expected() checks both which messages are
    // loaded and how they are sorted.
    QStringList loadedIds()
    {
        QStringList ids;
        for (const Message& m : chat().messages())
            ids.append(m.id());
        return ids;
    }
};

TEST_F(MessageOrderTest, an_order_change_resorts_and_tops_up_without_the_message_in_the_undo_window)
{
    // The three late messages fall inside the received order's window and are fetched, which is
    // the n of 3 logged below. Message 50 must not come back with them.
    test::await(state().appearance().setMessageOrder(MessageOrder::received));
    EXPECT_EQ(loadedIds(), expected(MessageOrder::received, kLate));
    EXPECT_EQ(logged(u"ui"_s, u"message_order"), std::vector<std::string> { R"({"o":"received"})" });
    EXPECT_EQ(logged(u"perf"_s, u"order_topup"), std::vector<std::string> { R"({"n":3})" });
    VELKANI_WAIT_EQ(stored(u"velkani.message_order"_s), std::optional<QString>(u"received"_s));

    test::await(state().appearance().setMessageOrder(MessageOrder::received));
    EXPECT_EQ(count(u"ui"_s, u"message_order"), 1u) << "the same order changes nothing";
}

TEST_F(MessageOrderTest, a_quick_second_change_stops_the_first_top_up_and_runs_under_the_final_order)
{
    // Holds the database back so that the second change arrives while the first one's top-up is
    // still waiting. Without the hold the first could finish early and the overlap would not be
    // tested.
    test::DatabaseHold hold;
    auto first = state().appearance().setMessageOrder(MessageOrder::received);
    auto second = state().appearance().setMessageOrder(MessageOrder::sent);
    // Opened before either task is awaited, since waiting with the database held would not end.
    hold.open();
    test::await(std::move(first));
    test::await(std::move(second));
    // Sent order needs none of the late messages, so no extras are expected. Both changes are
    // logged, but no top-up is: the first was stopped and the second had nothing to add.
    EXPECT_EQ(loadedIds(), expected(MessageOrder::sent, {}));
    EXPECT_EQ(
        logged(u"ui"_s, u"message_order"), (std::vector<std::string> { R"({"o":"received"})", R"({"o":"sent"})" }));
    EXPECT_TRUE(logged(u"perf"_s, u"order_topup").empty());
}

} // namespace
} // namespace velkani
