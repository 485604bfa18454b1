// The marks of the Echo screens in a real window over the app's state: the
// empty badge takes no room and a mark with a pack code shows the pack
// avatar; the pack picker rings the current mark in its colour, offers the
// wave mark only with a current code, and answers the tapped code, "" or
// nothing; the share of a private Echo's key falls back to the clipboard
// without a share panel; and what an Echo's picture shows.

#include "app/models/conversation.h"
#include "app/screens/echo/avatar_pack.h"
#include "app/screens/echo/avatar_pack_picker.h"
#include "app/screens/echo/echo_avatar.h"
#include "app/state/groups/echo_key.h"
#include "app/state/social/private_echo_family.h"
#include "tests/screens/screen_fixture.h"
#include "tests/screens/screen_shots.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Loads small QML windows over the app's state and checks the marks in them by object name, width
// and visible children. The picker tests go through pick(), which starts the picker as a
// coroutine, lets the test act on the open picker and then waits for its answer. The key and
// picture tests first put groups into the state with addEcho and then refer to them only by chat
// id, so the chats must be added before the share or the facts object asks for them.
constexpr char kMarks[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 400; height: 300
        Column {
            EchoBadge { objectName: "no-badge"; badge: "" }
            EchoBadge { objectName: "gold-badge"; badge: "gold"; size: 14 }
            EchoBadge { objectName: "pill-badge"; badge: "diamond"; size: 14; labelled: true }
            WaveMark { objectName: "plain-mark"; tag: "ABCD5"; showText: false }
            WaveMark { objectName: "badged-mark"; tag: "ABCD5"; showText: false; badge: "gold" }
            WaveMark { objectName: "pack-mark"; tag: "ABCD5"; showText: false; avatar: "rocket:3" }
            WaveMark { objectName: "bad-pack-mark"; tag: "ABCD5"; showText: false; avatar: "rocket:12" }
            EchoAvatar { objectName: "waves-avatar"; size: 34 }
        }
    })";

// An empty page is enough for the picker and the key share, which are given only the window's
// content item.
constexpr char kPage[] = R"(
    import QtQuick
    Window { width: 700; height: 800 })";

class EchoMarksScreenTest : public ScreenTest {
protected:
    QQuickItem* page() const { return m_window->contentItem(); }

    // The picker on show and its state.
    AvatarPackPickerModel* picker() const
    {
        // Searches the window's whole object tree and returns null while no picker is open, which
        // pick() uses as its sign that opening has not finished.
        for (QObject* object : m_window->findChildren<QObject*>())
            if (auto* model = qobject_cast<AvatarPackPickerModel*>(object))
                return model;
        return nullptr;
    }
    QVariantMap result(const QString& key) const
    {
        // Only for use while the picker is open, as picker() is dereferenced unchecked. A key that
        // is not among the results gives an empty map, in which "ringed" reads as false.
        for (const QVariant& row : picker()->results())
            if (row.toMap()[u"key"_s] == key)
                return row.toMap();
        return {};
    }

    // Opens the picker and lets `act` work on it; the code it answered.
    template <typename Act> std::optional<QString> pick(std::optional<QString> current, Act act)
    {
        // The outer optional says whether the picker has closed and the inner one what it
        // answered: a code, an empty string for the wave mark, or nullopt when dismissed.
        std::optional<std::optional<QString>> answered;
        // The lambda captures nothing and takes its values as parameters. It is a temporary that
        // is gone after this statement, so captures would dangle once the coroutine resumed, while
        // parameters are kept in the coroutine's own frame.
        auto picking = [](QQuickItem* page, std::optional<QString> current,
                           std::optional<std::optional<QString>>* out) -> QCoro::Task<> {
            auto shown = showAvatarPackPicker(page, current);
            *out = co_await std::move(shown);
        }(page(), current, &answered);
        // The model alone is not enough, since act() taps visible items; the grid must be on show
        // too.
        const bool shown = waitUntil([&] { return picker() != nullptr && visibleNamed(u"pack-grid"_s); });
        EXPECT_TRUE(shown) << "the picker did not open";
        if (!shown)
            return std::nullopt;
        // act() must end by closing the picker, through a choice or a dismissal, or the wait below
        // runs out and fails the test.
        act();
        EXPECT_TRUE(waitUntil([&] { return answered.has_value(); })) << "the picker never closed";
        // A dismissal and a picker that did not close both return nullopt here; only the failed
        // expectation above tells them apart.
        return answered.value_or(std::nullopt);
    }

    static Group echoGroup(bool ended, std::optional<QString> picture, std::optional<EchoMeta> meta)
    {
        // Each group has the same id and name and differs only in the three arguments. The name
        // "Night owls" is where the initial "N" in the picture test comes from.
        return Group(u"echo-1"_s, u"Night owls"_s, { u"me"_s }, { u"me"_s }, 2, u"me"_s, QString(), std::move(picture),
            ended, {}, 0, std::move(meta));
    }
    void addEcho(const QString& chatId, Group group)
    {
        addChat(Conversation(Contact(chatId, group.name(), QString()), {}, 0, true, std::move(group)));
    }
};

TEST_F(EchoMarksScreenTest, no_badge_takes_no_room_and_a_pack_code_replaces_the_glyph)
{
    load(kMarks);
    settle();
    QQuickItem* none = find("no-badge");
    EXPECT_FALSE(none->isVisible());
    EXPECT_EQ(none->implicitWidth(), 0);
    EXPECT_EQ(none->implicitHeight(), 0);
    EXPECT_GT(find("gold-badge")->implicitWidth(), 0);
    // Both badges have size 14, but the pill is also labelled, so it must be the wider one.
    EXPECT_GT(find("pill-badge")->implicitWidth(), find("gold-badge")->implicitWidth());
    // The badge adds its gap and icon; no badge adds nothing.
    EXPECT_EQ(find("plain-mark")->width(), 26);
    EXPECT_GT(find("badged-mark")->width(), 26 + 4);

    const auto shownPack = [&](const char* mark) {
        // An avatar item may exist without being shown, so only a visible one counts. An empty
        // string means that the mark draws no pack avatar.
        for (EchoPnAvatar* avatar : find(mark)->findChildren<EchoPnAvatar*>())
            if (avatar->isVisible())
                return avatar->code();
        return QString();
    };
    EXPECT_EQ(shownPack("pack-mark"), u"rocket:3"_s);
    EXPECT_EQ(find("pack-mark")->width(), 26);
    EXPECT_EQ(shownPack("bad-pack-mark"), QString()) << "an invalid code keeps the drawn wave mark";
    EXPECT_EQ(find("bad-pack-mark")->width(), 26);

    // An Echo picture of neither kind: the waves icon, no picture.
    QQuickItem* waves = find("waves-avatar");
    EXPECT_EQ(waves->width(), 34);
    QQuickItem* icon = shownNamed(waves, u"echo-avatar-icon"_s);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property("text").toString(), u"waves"_s);
    // shownNamed looks for items on show, so this holds whether the picture item is hidden or does
    // not exist.
    EXPECT_EQ(shownNamed(waves, u"echo-avatar-picture"_s), nullptr);
}

TEST_F(EchoMarksScreenTest, the_picker_rings_the_current_mark_in_its_colour_and_answers_the_choice)
{
    load(kPage);
    const std::optional<QString> back = pick(u"moon:5"_s, [&] {
        // The picker takes its starting colour from the current code: "moon:5" selects colour 5.
        EXPECT_EQ(picker()->colour(), 5);
        EXPECT_TRUE(result(u"moon"_s)[u"ringed"_s].toBool());
        EXPECT_EQ(picker()->results().size(), 155);
        saveScreenShots(m_window.get(), u"avatar-pack-picker"_s);
        // A swatch changes only the colour, and the picker stays open. The ring belongs to the
        // full code, so moon loses it at colour 2 although the glyph is the same.
        tapShown("pack-swatch-2");
        EXPECT_TRUE(waitUntil([&] { return picker()->colour() == 2; }));
        EXPECT_FALSE(result(u"moon"_s)[u"ringed"_s].toBool()) << "moon:2 is not the current code";
        EXPECT_EQ(result(u"moon"_s)[u"code"_s], u"moon:2"_s);
        tapShown("pack-use-wave-mark");
    });
    // An optional holding an empty string is not equal to nullopt, so this also proves that the
    // picker was answered and not dismissed.
    EXPECT_EQ(back, QString()) << "the wave mark comes back as the empty text";

    const std::optional<QString> picked = pick(std::nullopt, [&] {
        EXPECT_EQ(visibleNamed(u"pack-use-wave-mark"_s), nullptr) << "no current code, no way back to the wave mark";
        EXPECT_EQ(picker()->colour(), 0);
        // The tap puts the focus in the search field, so the three keys typed next arrive there as
        // "zzz", which finds nothing.
        tapShown("pack-search");
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(m_window.get(), 'z');
        EXPECT_TRUE(waitUntil([&] { return visibleNamed(u"pack-nothing"_s) != nullptr; }));
        // Setting the query on the model replaces the typed "zzz" at once. No swatch was tapped,
        // so the colour is still 0 and the answer is "rabbit:0".
        picker()->setQuery(u"rabbit"_s);
        tapShown("pack-glyph-rabbit");
    });
    EXPECT_EQ(picked, u"rabbit:0"_s);

    const std::optional<QString> dismissed
        = pick(u"tea:10"_s, [&] { QTest::keyClick(m_window.get(), Qt::Key_Escape); });
    // Escape answers nullopt and not the current "tea:10", so a caller can tell no choice from
    // choosing the same mark again.
    EXPECT_EQ(dismissed, std::nullopt);
}

TEST_F(EchoMarksScreenTest, an_echo_key_goes_to_the_clipboard_without_a_share_panel)
{
    load(kPage);
    // The two chats differ only in the EchoMeta: the first has a handle and a key, while the
    // second has neither and so nothing to share.
    addEcho(u"g:echo-1"_s, echoGroup(false, std::nullopt, EchoMeta(u"night_owls"_s, u"acoustic-key-1"_s)));
    addEcho(u"g:plain"_s, echoGroup(false, std::nullopt, std::nullopt));
    const std::optional<EchoKey> key = state().privateEchoes().echoKeyFor(*state().loadedConversation(u"g:echo-1"_s));
    ASSERT_TRUE(key);

    // The known text shows that the refused share leaves the clipboard alone. The refusal runs
    // first because the successful share then replaces the text.
    QGuiApplication::clipboard()->setText(u"before"_s);
    await(shareEchoKey(page(), u"g:plain"_s));
    EXPECT_EQ(noticeText(), u"This Echo has no shareable key."_s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"before"_s);

    await(shareEchoKey(page(), u"g:echo-1"_s));
    EXPECT_EQ(noticeText(), u"Acoustic Key copied"_s);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), key->shareText());
    EXPECT_TRUE(key->shareText().startsWith(u"Attune to :::night_owls on Velkani"_s));
}

TEST_F(EchoMarksScreenTest, an_echo_picture_follows_the_group_and_else_shows_waves)
{
    addEcho(u"g:pictured"_s, echoGroup(false, u"avatars/owls.bin"_s, EchoMeta(u"night_owls"_s, u"k"_s)));
    addEcho(u"g:unnamed"_s, echoGroup(false, u"avatars/owls.bin"_s, std::nullopt));
    addEcho(u"g:ended"_s, echoGroup(true, std::nullopt, std::nullopt));
    addEcho(u"g:live"_s, echoGroup(false, std::nullopt, std::nullopt));
    // The kind is "group" whenever the group has a picture, with or without meta, and the icon is
    // still filled in for those rows. Only the ended group turns to the equalizer and is muted. An
    // Echo id without a chat, or no id at all, gives plain waves.
    const struct {
        const char* chat;
        const char* echo;
        const char* kind;
        const char* initial;
        const char* icon;
        bool muted;
    } rows[] = {
        { "g:pictured", "", "group", "N", "waves", false },
        { "g:unnamed", "", "group", "N", "waves", false },
        { "g:ended", "", "icon", "", "equalizer", true },
        { "g:live", "", "icon", "", "waves", false },
        { "g:live", "E9", "icon", "", "waves", false },
        { "", "E9", "icon", "", "waves", false },
        { "", "", "icon", "", "waves", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.chat) + " " + row.echo);
        // A new object for each row keeps the ids of one row from reaching the next.
        EchoAvatarFacts facts;
        facts.setConversationId(QString::fromLatin1(row.chat));
        facts.setEchoId(QString::fromLatin1(row.echo));
        EXPECT_EQ(facts.kind(), QString::fromLatin1(row.kind));
        EXPECT_EQ(facts.initial(), QString::fromLatin1(row.initial));
        EXPECT_EQ(facts.icon(), QString::fromLatin1(row.icon));
        EXPECT_EQ(facts.muted(), row.muted);
    }
}

} // namespace
} // namespace velkani::test
