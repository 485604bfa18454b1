// Circles of a state loaded from its stored settings (secure store in
// memory): names compared trimmed and without case, a chat in one circle at
// most, the two stored maps, and refusals that change and log nothing.
#include "app/state/chats/chats_family.h"
#include "tests/state/load_fixture.h"
#include "tests/support/manual_clock.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class CirclesTest : public LoadTest {
protected:
    AppState& loadedWithChats()
    {
        AppState& s = load();
        s.setConversations({
            Conversation(Contact(u"c1"_s, u"Pat"_s, u"pat"_s, false, u"acct-pat"_s), {}),
            Conversation(Contact(u"c2"_s, u"Kim"_s, u"kim"_s, false, u"acct-kim"_s), {}),
            Conversation(Contact(u"c3"_s, u"Lee"_s, QString()), {}),
        });
        return s;
    }
    Conversation chat(AppState& s, const QString& id) { return *s.loadedConversation(id); }
    static QStringList idsOf(const QList<Conversation>& conversations)
    {
        QStringList out;
        for (const Conversation& c : conversations)
            out.append(c.contact().id());
        return out;
    }
    std::optional<Json> storedJson(const QString& name) const
    {
        const std::optional<QString> text = stored(name);
        return text ? std::optional<Json>(Json::parse(text->toStdString())) : std::nullopt;
    }

    // Time stands still unless a test moves it.
    ManualClock m_clock;
};

TEST_F(CirclesTest, names_are_compared_trimmed_and_without_case_and_refusals_change_nothing)
{
    AppState& s = loadedWithChats();
    const std::optional<CircleDef> work = await(s.chats().createCircle(u" work "_s));
    ASSERT_TRUE(work);
    EXPECT_EQ(work->name(), u"work"_s);
    EXPECT_TRUE(work->id().startsWith(u'c'));
    EXPECT_EQ(s.chats().circleNamed(u"WORK  "_s), work);

    for (const QString& refused : { u"Work"_s, u"   "_s, u"Velkani fans"_s }) {
        SCOPED_TRACE(refused.toStdString());
        EXPECT_EQ(await(s.chats().createCircle(refused)), std::nullopt);
    }
    EXPECT_EQ(s.chats().circlesSorted().size(), 1);
    EXPECT_EQ(logged(u"ui"_s, u"circle_upsert"), std::vector<std::string> { R"({"circles":1})" });

    // Two circles made in the same microsecond still get ids of their own.
    const std::optional<CircleDef> home = await(s.chats().createCircle(u"Home"_s));
    ASSERT_TRUE(home);
    EXPECT_NE(home->id(), work->id());

    // Renaming: the same name with other blanks is no change; another
    // circle's name is allowed; an unknown circle or the reserved word is not.
    await(s.chats().renameCircle(work->id(), u"  work "_s));
    await(s.chats().renameCircle(u"c0"_s, u"Gone"_s));
    await(s.chats().renameCircle(home->id(), u"velkani"_s));
    EXPECT_EQ(count(u"ui"_s, u"circle_rename"), 0u);
    await(s.chats().renameCircle(home->id(), u"work"_s));
    EXPECT_EQ(count(u"ui"_s, u"circle_rename"), 1u);
    QStringList names;
    for (const CircleDef& circle : s.chats().circlesSorted())
        names.append(circle.name());
    EXPECT_EQ(names, (QStringList { u"work"_s, u"work"_s }));
    const Json circles = *storedJson(u"velkani.circles"_s);
    EXPECT_EQ(circles[home->id().toStdString()], Json({ { "n", "work" } }));
}

TEST_F(CirclesTest, a_chat_is_never_in_two_circles_and_a_deleted_circle_leaves_its_chats_unassigned)
{
    AppState& s = loadedWithChats();
    const CircleDef work = *await(s.chats().createCircle(u"Work"_s));
    const CircleDef home = *await(s.chats().createCircle(u"Home"_s));

    await(s.chats().assignCircle(chat(s, u"c1"_s), work.id()));
    await(s.chats().assignCircle(chat(s, u"c1"_s), home.id()));
    await(s.chats().assignCircle(chat(s, u"c2"_s), u"unknown"_s));
    EXPECT_EQ(s.chats().circleForContact(u"c1"_s), home);
    EXPECT_TRUE(s.chats().circleMembers(work.id()).isEmpty());
    EXPECT_EQ(idsOf(s.chats().circleMembers(home.id())), QStringList { u"c1"_s });
    EXPECT_EQ(s.chats().circleForContact(u"c2"_s), std::nullopt);
    EXPECT_EQ(count(u"ui"_s, u"circle_assign"), 2u);

    // The members of one circle are exactly the set given, taken from any other.
    await(s.chats().setCircleMembers(work.id(), { u"c1"_s, u"c2"_s }));
    EXPECT_EQ(idsOf(s.chats().circleMembers(work.id())), (QStringList { u"c1"_s, u"c2"_s }));
    EXPECT_TRUE(s.chats().circleMembers(home.id()).isEmpty());
    await(s.chats().setCircleMembers(work.id(), { u"c2"_s, u"c3"_s }));
    EXPECT_EQ(idsOf(s.chats().circleMembers(work.id())), (QStringList { u"c2"_s, u"c3"_s }));
    EXPECT_EQ(s.chats().circleForContact(u"c1"_s), std::nullopt);
    EXPECT_EQ(*storedJson(u"velkani.circle_of"_s),
        Json({ { "c2", work.id().toStdString() }, { "c3", work.id().toStdString() } }));
    // Only the given conversations are looked at when there are some.
    EXPECT_EQ(
        idsOf(s.chats().circleMembers(work.id(), QList<Conversation> { chat(s, u"c3"_s) })), QStringList { u"c3"_s });

    await(s.chats().setCircleMembers(home.id(), {}));
    EXPECT_EQ(idsOf(s.chats().circleMembers(work.id())), (QStringList { u"c2"_s, u"c3"_s }));
    EXPECT_EQ(
        logged(u"ui"_s, u"circle_members"), (std::vector<std::string> { R"({"n":2})", R"({"n":2})", R"({"n":0})" }));

    // Clearing logs only a chat that had a circle.
    await(s.chats().assignCircle(chat(s, u"c1"_s), std::nullopt));
    await(s.chats().assignCircle(chat(s, u"c2"_s), std::nullopt));
    EXPECT_EQ(count(u"ui"_s, u"circle_clear"), 1u);

    await(s.chats().deleteCircle(work.id()));
    await(s.chats().deleteCircle(work.id()));
    EXPECT_EQ(s.chats().circleForContact(u"c3"_s), std::nullopt);
    EXPECT_EQ(s.chats().circlesSorted(), QList<CircleDef> { home });
    EXPECT_EQ(logged(u"ui"_s, u"circle_delete"), std::vector<std::string> { R"({"circles":1})" });
    EXPECT_EQ(*storedJson(u"velkani.circle_of"_s), Json::object());

    // What was stored is what the next start restores.
    const CircleDef upserted = await(s.chats().upsertCircle(CircleDef(home.id(), u"Family"_s, 3, true, false)));
    await(s.chats().assignCircle(chat(s, u"c1"_s), home.id()));
    AppState& again = load();
    EXPECT_EQ(again.chats().circlesSorted(), QList<CircleDef> { upserted });
    EXPECT_EQ(again.chats().circleForContact(u"c1"_s), upserted);
}

} // namespace
} // namespace velkani::test
