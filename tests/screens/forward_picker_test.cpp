// The forward target picker: its tabs, search, picks and circles as rules,
// the sheet over a window, and forwarding messages of several chats to
// several chats over a real application state and its encrypted database,
// from the caller and from the Data tab's bulk action.
#include "app/screens/data/files_screen.h"
#include "app/screens/media/forward_picker.h"
#include "app/screens/media/media_info.h"
#include "app/screens/media/target_pick.h"
#include "app/state/chats/chats_family.h"
#include "app/state/contacts/contacts_family.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/await.h"

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// The empty item named "page" stands in for the screen that opens the picker, so each "forward-"
// item a test finds on this window comes from the sheet. The height of 800 is the base of the
// sheet's height check below.
constexpr char kPage[] = R"(
    import QtQuick
    Window {
        width: 480; height: 800
        Item { objectName: "page"; anchors.fill: parent }
    })";

// Hosts the Data tab as the first page of a stack, so that the last test can open the picker
// through the screen's own bulk action instead of calling it directly.
constexpr char kDataTab[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        width: 480; height: 800
        StackView { objectName: "stack"; anchors.fill: parent; initialItem: FilesScreen {} }
    })";

using Tab = TargetPick::Tab;

// The last flag of a target marks a group. Circle k1 holds both handles and k2 holds nobody.
// Several tests rely on the order Ada, Bo, Hikers, because picked() answers in list order.
TargetPick sample()
{
    return TargetPick({ { u"c-ada"_s, u"Ada"_s, u"A"_s, false }, { u"c-bo"_s, u"Bo"_s, u"B"_s, false },
                          { u"g-hike"_s, u"Hikers"_s, u"H"_s, true } },
        { { u"k1"_s, u"Family"_s, { u"c-ada"_s, u"c-bo"_s } }, { u"k2"_s, u"Empty"_s, {} } });
}

// Keeps the order of the chats, so a comparison checks the sorting as well as the filter.
QStringList idsOf(const QList<TargetPick::Chat>& chats)
{
    QStringList ids;
    for (const TargetPick::Chat& c : chats)
        ids.append(c.contactId);
    return ids;
}

// The count belongs to the tab and ignores the search: " bO " shows Bo alone while the count stays
// 2. In the circles tab the search looks at circle names, not at people, so "FAM" finds Family and
// shows both its members, while "ada" finds no circle and shows nobody.
TEST(TargetPickTest, each_tab_counts_names_and_searches_its_own_kind)
{
    struct Case {
        Tab tab;
        const char* search;
        int count;
        const char* title;
        const char* hint;
        QStringList chats;
        int circles;
    } cases[] = {
        { Tab::handles, "", 2, "Forward to :Handles", "Search :Handles", { u"c-ada"_s, u"c-bo"_s }, 0 },
        { Tab::handles, " bO ", 2, "Forward to :Handles", "Search :Handles", { u"c-bo"_s }, 0 },
        { Tab::groups, "", 1, "Forward to ::Groups", "Search ::Groups", { u"g-hike"_s }, 0 },
        { Tab::groups, "bo", 1, "Forward to ::Groups", "Search ::Groups", {}, 0 },
        { Tab::circles, "", 2, "Forward to Circles", "Search circles", { u"c-ada"_s, u"c-bo"_s }, 2 },
        { Tab::circles, "FAM", 2, "Forward to Circles", "Search circles", { u"c-ada"_s, u"c-bo"_s }, 1 },
        { Tab::circles, "ada", 2, "Forward to Circles", "Search circles", {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " / " + c.search);
        // A fresh sample for each case keeps the tab and search of one case out of the next.
        TargetPick pick = sample();
        pick.setTab(c.tab);
        pick.setSearch(QString::fromUtf8(c.search));
        EXPECT_EQ(pick.count(c.tab), c.count);
        EXPECT_EQ(pick.title(u"Forward to"_s), QString::fromUtf8(c.title));
        EXPECT_EQ(pick.searchHint(), QString::fromUtf8(c.hint));
        EXPECT_EQ(idsOf(pick.shownChats()), c.chats);
        EXPECT_EQ(pick.shownCircles().size(), c.circles);
    }
}

TEST(TargetPickTest, select_all_takes_the_shown_chats_and_clears_them_once_all_are_picked)
{
    TargetPick pick = sample();
    pick.toggle(u"g-hike"_s);
    // No tab was set, so the handles are shown. The "a" keeps Ada and drops Bo, and the group
    // picked above is out of sight in its own tab.
    pick.setSearch(u"a"_s);
    pick.toggleAllShown();
    EXPECT_EQ(pick.picked(), (QStringList { u"c-ada"_s, u"g-hike"_s })) << "only Ada is shown";
    EXPECT_TRUE(pick.allShownPicked());
    pick.setSearch(QString());
    EXPECT_FALSE(pick.allShownPicked()) << "Bo is shown and not picked";
    // Ada is picked and Bo is not, so this press only adds Bo: with the group that makes 3. The
    // next press finds all shown chats picked and takes both away, leaving the group.
    pick.toggleAllShown();
    EXPECT_EQ(pick.pickedCount(), 3);
    pick.toggleAllShown();
    EXPECT_EQ(pick.picked(), QStringList { u"g-hike"_s }) << "the group was not shown";
    // With an empty list "all are picked" would hold trivially, which would make the button offer
    // to clear nothing; the rule therefore needs at least one shown chat.
    pick.setSearch(u"nobody"_s);
    EXPECT_FALSE(pick.allShownPicked()) << "nothing shown is not all picked";
}

TEST(TargetPickTest, a_circle_ticks_the_rest_of_its_members_then_unticks_them_all)
{
    TargetPick pick = sample();
    // One of the two members is not enough to tick the circle. The first toggle then adds Bo and
    // leaves Ada picked; the second removes both, including Ada, who had been picked by hand.
    pick.toggle(u"c-ada"_s);
    EXPECT_FALSE(pick.isCirclePicked(u"k1"_s));
    pick.toggleCircle(u"k1"_s);
    EXPECT_EQ(pick.picked(), (QStringList { u"c-ada"_s, u"c-bo"_s }));
    EXPECT_TRUE(pick.isCirclePicked(u"k1"_s));
    pick.toggleCircle(u"k1"_s);
    EXPECT_EQ(pick.pickedCount(), 0);
    pick.toggleCircle(u"k2"_s);
    EXPECT_FALSE(pick.isCirclePicked(u"k2"_s)) << "a circle without candidates is never ticked";
    EXPECT_EQ(pick.pickedCount(), 0);
}

TEST(TargetPickTest, a_blank_padded_query_matches_the_label_or_the_handle_and_picks_stay_among_the_targets)
{
    // The fifth field is the handle. For "ana" the first target matches by its label only, as
    // "stasi" does not contain it; the second matches by its handle "banana" only, as its label is
    // ":Bo"; the third matches by neither.
    TargetPick pick(
        { { u"c-an"_s, u":Anastasia"_s, u"A"_s, false, u"stasi"_s },
            { u"c-bn"_s, u":Bo"_s, u"B"_s, false, u"banana"_s }, { u"c-cy"_s, u":Cy"_s, u"C"_s, false, u"cy"_s } },
        { { u"k1"_s, u"Hikers"_s, { u"c-cy"_s } } });
    pick.setSearch(u"  ANA "_s);
    EXPECT_EQ(idsOf(pick.shownChats()), (QStringList { u"c-an"_s, u"c-bn"_s }));
    // Select all in Circles takes the circle's members and leaves the picks
    // made in another tab.
    pick.toggle(u"c-an"_s);
    pick.setSearch(QString());
    pick.setTab(Tab::circles);
    pick.toggleAllShown();
    EXPECT_EQ(pick.picked(), (QStringList { u"c-an"_s, u"c-cy"_s }));
    EXPECT_TRUE(pick.isCirclePicked(u"k1"_s));
    pick.toggleAllShown();
    EXPECT_EQ(pick.picked(), QStringList { u"c-an"_s });
    // A pick that is no longer a target neither counts nor goes.
    TargetPick fewer({ { u"c-cy"_s, u":Cy"_s, u"C"_s, false, u"cy"_s } }, {});
    // The choices taken over hold c-an alone, and the only target here is c-cy, so nothing of them
    // is left to count or to send.
    fewer.takeChoicesOf(pick);
    EXPECT_EQ(fewer.pickedCount(), 0);
    EXPECT_TRUE(fewer.picked().isEmpty());
    // The three wordings: nobody, the singular for exactly one, and the plural from two up.
    EXPECT_EQ(TargetPick::circleSubtitle(0), u"Nobody to forward to"_s);
    EXPECT_EQ(TargetPick::circleSubtitle(1), u"1 :Handle"_s);
    EXPECT_EQ(TargetPick::circleSubtitle(4), u"4 :Handles"_s);
}

TEST(TargetPickTest, the_send_label_asks_for_a_pick_names_one_or_counts_several)
{
    TargetPick pick = sample();
    // Without a pick the verb passed in is not used at all. With one pick the label names it, and
    // from two on it gives the number, so the names never have to fit the button.
    EXPECT_EQ(pick.sendLabel(u"Forward to"_s), u"Pick :Handles");
    pick.toggle(u"g-hike"_s);
    EXPECT_EQ(pick.sendLabel(u"Forward to"_s), u"Forward to Hikers");
    pick.toggle(u"c-bo"_s);
    EXPECT_EQ(pick.sendLabel(u"Send to"_s), u"Send to 2");
    EXPECT_EQ(pick.picked(), (QStringList { u"c-bo"_s, u"g-hike"_s })) << "in list order, not pick order";
}

// A received message, so texts() does not count it among the user's own. The wire id follows from
// the id: "m1" gets "w-m1". The permissions stay 0 except in the Data tab test, where a message
// with another value is refused for forwarding.
Message said(const QString& id, const QString& text, qint64 t, qint64 perms = 0)
{
    Message m(id, false, text, t);
    m.setWireId(u"w-"_s + id);
    m.setPerms(perms);
    return m;
}

class ForwardPickerTest : public test::ScreenStoreTest {
protected:
    // The account id comes from the name in lower case: "Ada" gets "acct-ada". The groups in these
    // tests are added without one.
    Conversation& chat(const QString& id, const QString& name, QList<Message> messages = {})
    {
        return addChat(Conversation(Contact(id, name, QString(), false, u"acct-"_s + name.toLower()), messages));
    }
    // Asks the state for the name, so the expected labels and notices follow its rule for showing
    // a contact instead of repeating it here.
    QString display(const QString& id) { return state().contacts().contactDisplay(*state().loadedConversation(id)); }
    // Lists the user's own messages in the order the chat holds them, which leaves out the
    // received ones a test starts with. The chat must be loaded, as the pointer is not checked.
    QStringList texts(const QString& id)
    {
        QStringList all;
        for (const Message& m : state().loadedConversation(id)->messages())
            if (m.mine())
                all.append(m.text());
        return all;
    }
    QQuickItem* page() const { return find("page"); }
    // Goes through the visible sheet, so it gives null before the picker opens and after it
    // closes. Wait for a row of the sheet before using the result.
    ForwardPickerController* controller() const
    {
        QQuickItem* picker = visibleNamed(u"forward-picker"_s);
        return picker ? picker->property("controller").value<ForwardPickerController*>() : nullptr;
    }
    // A hidden or absent item reads as an empty text, so a match with a sentence also proves that
    // the item is on screen.
    QString shownText(const char* name) const
    {
        QQuickItem* item = visibleNamed(QString::fromUtf8(name));
        return item ? item->property("english").toString() : QString();
    }
    // Records, at every change, how many of the user's messages each chat holds.
    void recordCounts(const QString& first, const QString& second)
    {
        // Only changes after this call are recorded, so it has to run before the forwarding
        // starts. A change is skipped unless both chats are loaded, because texts() follows the
        // pointer without a check.
        QObject::connect(&state(), &AppState::changed, [this, first, second] {
            const Conversation* a = state().loadedConversation(first);
            const Conversation* b = state().loadedConversation(second);
            if (a && b)
                m_counts.append({ texts(first).size(), texts(second).size() });
        });
    }

    // Each pair holds the counts in the order in which recordCounts() was given the chats.
    QList<std::pair<qsizetype, qsizetype>> m_counts;
};

TEST_F(ForwardPickerTest, the_sheet_names_its_tab_and_says_when_there_is_nothing_to_pick)
{
    load(kPage);
    // There is no account and no chat yet, and still the sheet opens and explains itself instead
    // of staying away.
    showForwardPickerMulti(page(), { { u"c-x"_s, u"m1"_s } });
    VELKANI_WAIT_TRUE(visibleNamed(u"forward-none"_s) != nullptr);
    EXPECT_EQ(shownText("forward-none"), u"No connected :Handles yet.");
    EXPECT_FALSE(visibleNamed(u"forward-send"_s)->isEnabled());
    EXPECT_EQ(visibleNamed(u"forward-send"_s)->property("label").toString(), u"Pick :Handles");

    // The sheet is already open here. The row for Ada has to appear through the change of state
    // alone, without opening the picker again.
    state().update([](AppStateValues& v) { v.accountId = u"acct-me"_s; });
    chat(u"c-ada"_s, u"Ada"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"forward-to-c-ada"_s) != nullptr);
    EXPECT_EQ(visibleNamed(u"forward-none"_s), nullptr);
    EXPECT_EQ(shownText("forward-title"), u"Forward to :Handles");
    // The sheet may take at most 82% of the window: 800 * 0.82 = 656.
    EXPECT_LE(visibleNamed(u"forward-picker"_s)->height(), 800 * 0.82);
    // Tabs go by index: 0 for handles, 1 for groups and 2 for circles. The label carries the tab's
    // count even when it is 0.
    EXPECT_EQ(controller()->tabLabel(0), u"Handles 1");
    EXPECT_EQ(controller()->tabLabel(1), u"Groups 0");

    tapShown("forward-tab-circles");
    VELKANI_WAIT_EQ(shownText("forward-title"), u"Forward to Circles"_s);
    EXPECT_EQ(shownText("forward-no-circles"), u"No circles yet.");
    // Ada is still a target, but the circles tab shows people only as members of a circle.
    EXPECT_EQ(visibleNamed(u"forward-to-c-ada"_s), nullptr);
}

TEST_F(ForwardPickerTest, a_circle_of_groups_alone_counts_but_offers_nobody_and_select_all_keeps_other_picks)
{
    openStore();
    state().update([](AppStateValues& v) { v.accountId = u"acct-me"_s; });
    chat(u"c-ana"_s, u"Anastasia"_s);
    chat(u"c-bo"_s, u"Bo"_s);
    chat(u"c-cy"_s, u"Cy"_s);
    // Held by value, so it does not depend on where the state keeps its chats while the circles
    // are created below.
    const Conversation hikers = addChat(Conversation(Contact(u"g:hike"_s, u"Hikers"_s, QString()), {}));
    const std::optional<CircleDef> walks = test::await(state().chats().createCircle(u"Walks"_s));
    const std::optional<CircleDef> close = test::await(state().chats().createCircle(u"Close"_s));
    ASSERT_TRUE(walks && close);
    // Walks gets the group alone, and Close gets Bo and Cy. Anastasia is in neither, which lets
    // the end of the test tell her pick from those made through a circle.
    test::await(state().chats().assignCircle(hikers, walks->id()));
    test::await(state().chats().assignCircle(*state().loadedConversation(u"c-bo"_s), close->id()));
    test::await(state().chats().assignCircle(*state().loadedConversation(u"c-cy"_s), close->id()));
    load(kPage);
    showForwardPickerMulti(page(), {}, u"hello"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"forward-to-c-ana"_s) != nullptr);
    tapShown("forward-to-c-ana");
    EXPECT_EQ(visibleNamed(u"forward-send"_s)->property("label").toString(), u"Forward to "_s + display(u"c-ana"_s));

    tapShown("forward-tab-circles");
    // The id is given out by createCircle(), so the row's name can only be built at run time.
    const QString walksRow = u"forward-circle-"_s + walks->id();
    VELKANI_WAIT_TRUE(visibleNamed(walksRow) != nullptr);
    // Both circles count, although Walks has nobody to offer.
    EXPECT_EQ(controller()->tabLabel(2), u"Circles 2");
    EXPECT_EQ(shownNamed(visibleNamed(walksRow), u"forward-circle-subtitle"_s)->property("english").toString(),
        u"Nobody to forward to"_s);
    EXPECT_EQ(shownNamed(visibleNamed(u"forward-circle-"_s + close->id()), u"forward-circle-subtitle"_s)
                  ->property("english")
                  .toString(),
        u"2 :Handles"_s);
    tapShown(walksRow.toUtf8().constData());
    // Nothing is expected to change, so there is nothing to wait for; settling gives a wrong pick
    // the time to show up before the check.
    settle();
    EXPECT_EQ(shownText("forward-picked"), u"1 picked") << "a circle without anybody cannot be tapped";
    // Anastasia's pick is kept and Bo and Cy join it, which makes 3. The second tap removes those
    // two and leads back to 1.
    tapShown("forward-select-all");
    VELKANI_WAIT_EQ(shownText("forward-picked"), u"3 picked"_s);
    EXPECT_EQ(visibleNamed(u"forward-send"_s)->property("label").toString(), u"Forward to 3");
    tapShown("forward-select-all");
    VELKANI_WAIT_EQ(shownText("forward-picked"), u"1 picked"_s);
    EXPECT_EQ(controller()->picked(), QStringList { u"c-ana"_s }) << "the pick of another tab stays";
}

TEST_F(ForwardPickerTest, a_view_once_photos_info_forwards_its_text_alone)
{
    openStore();
    state().update([](AppStateValues& v) { v.accountId = u"acct-me"_s; });
    Message once(u"m-once"_s, false, QString(), 1'000);
    once.setMediaKind(MediaKind::image);
    once.setViewOnce(true);
    chat(u"c-ada"_s, u"Ada"_s, { once });
    chat(u"c-bo"_s, u"Bo"_s);
    load(kPage);
    m_window->resize(480, 900);
    showMediaInfo(page(), u"c-ada"_s, u"m-once"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"media-info-sheet"_s) != nullptr);
    // Comparing the whole list of keys also proves what is absent: any further row about the photo
    // would fail the test.
    QStringList keys;
    for (const QVariant& row :
        visibleNamed(u"media-info-sheet"_s)->property("info").value<QObject*>()->property("rows").toList())
        keys.append(row.toMap().value(u"key"_s).toString());
    EXPECT_EQ(keys, (QStringList { u"kind"_s, u"time"_s, u"view-once"_s }));
    EXPECT_EQ(shownText("media-info-share-note"), u"A view-once item stays here; only its info can be shared."_s);
    // The picker is opened by the info sheet here, with the info's text to send in place of the
    // message.
    tapShown("media-info-share-in");
    VELKANI_WAIT_TRUE(visibleNamed(u"forward-to-c-bo"_s) != nullptr);
    tapShown("forward-to-c-bo");
    tapShown("forward-send");
    VELKANI_WAIT_EQ(texts(u"c-bo"_s).size(), 1);
    EXPECT_TRUE(texts(u"c-bo"_s).first().startsWith(u"Media info\nKind: Photo\nReceived: "_s))
        << texts(u"c-bo"_s).first().toStdString();
    // Looks at every message of the chat, so a photo sent beside the text would be found too.
    for (const Message& m : state().loadedConversation(u"c-bo"_s)->messages())
        EXPECT_EQ(m.mediaKind(), MediaKind::none) << "no photo goes";
}

TEST_F(ForwardPickerTest, messages_of_two_chats_fill_the_first_picked_chat_with_the_text_before_the_second)
{
    openStore();
    state().update([](AppStateValues& v) { v.accountId = u"acct-me"_s; });
    chat(u"c-ada"_s, u"Ada"_s, { said(u"m1"_s, u"from Ada"_s, 1'000) });
    chat(u"c-cy"_s, u"Cy"_s, { said(u"m2"_s, u"from Cy"_s, 2'000) });
    chat(u"c-bo"_s, u"Bo"_s);
    chat(u"c-dee"_s, u"Dee"_s);
    recordCounts(u"c-bo"_s, u"c-dee"_s);
    load(kPage);
    // The messages go in the order given, not by time: Cy's is the later one (2,000 against 1,000)
    // and comes first. The text follows them, with the blanks around it removed.
    showForwardPickerMulti(page(), { { u"c-cy"_s, u"m2"_s }, { u"c-ada"_s, u"m1"_s } }, u"  see these  "_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"forward-to-c-dee"_s) != nullptr);
    // Dee is tapped before Bo on purpose. The chats are served in list order, where Bo comes
    // first.
    tapShown("forward-to-c-dee");
    tapShown("forward-to-c-bo");
    EXPECT_EQ(shownText("forward-picked"), u"2 picked");
    EXPECT_EQ(visibleNamed(u"forward-send"_s)->property("label").toString(), u"Forward to 2");
    tapShown("forward-send");

    // The notice counts the two messages and leaves out the text, although each chat receives
    // three items.
    VELKANI_WAIT_EQ(noticeText(), u"2 forwarded to 2 :Handles"_s);
    EXPECT_EQ(visibleNamed(u"forward-picker"_s), nullptr) << "the sheet closed";
    const QStringList expected { u"from Cy"_s, u"from Ada"_s, u"see these"_s };
    EXPECT_EQ(texts(u"c-bo"_s), expected);
    EXPECT_EQ(texts(u"c-dee"_s), expected);
    // Each recorded state must have Dee at 0 or Bo complete with 3 items (two messages and the
    // text). The pairs (2, 0) and (3, 1) pass; (2, 1) would mean that the two chats were filled
    // side by side.
    for (const auto& [toBo, toDee] : m_counts)
        EXPECT_TRUE(toDee == 0 || toBo == 3) << "Dee got an item while Bo had " << toBo;
}

TEST_F(ForwardPickerTest, a_text_alone_is_sent_and_a_blank_one_opens_nothing)
{
    openStore();
    state().update([](AppStateValues& v) { v.accountId = u"acct-me"_s; });
    chat(u"c-bo"_s, u"Bo"_s);
    load(kPage);
    // No messages and a text that is blank once trimmed leave nothing to send. Settling before the
    // check gives a sheet opened by mistake the time to appear.
    showForwardPickerMulti(page(), {}, u"   "_s);
    settle();
    EXPECT_EQ(visibleNamed(u"forward-picker"_s), nullptr);

    showForwardPickerMulti(page(), {}, u"hello"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"forward-to-c-bo"_s) != nullptr);
    tapShown("forward-to-c-bo");
    EXPECT_EQ(visibleNamed(u"forward-send"_s)->property("label").toString(), u"Forward to "_s + display(u"c-bo"_s));
    tapShown("forward-send");
    // A text without messages is reported as sent, not as forwarded.
    VELKANI_WAIT_EQ(noticeText(), u"Sent to "_s + display(u"c-bo"_s));
    EXPECT_EQ(texts(u"c-bo"_s), QStringList { u"hello"_s });
}

TEST_F(ForwardPickerTest, the_forwarding_completes_without_a_notice_once_the_opening_screen_is_hidden)
{
    openStore();
    state().update([](AppStateValues& v) { v.accountId = u"acct-me"_s; });
    chat(u"c-ada"_s, u"Ada"_s, { said(u"m1"_s, u"from Ada"_s, 1'000) });
    chat(u"c-bo"_s, u"Bo"_s);
    load(kPage);
    // This form takes one chat and the ids of its messages, where the other tests pass pairs of
    // chat and message.
    showForwardPickerMulti(page(), u"c-ada"_s, { u"m1"_s });
    VELKANI_WAIT_TRUE(visibleNamed(u"forward-to-c-bo"_s) != nullptr);
    tapShown("forward-to-c-bo");
    // Hides the opener while the sheet is up; the sheet must stay usable, as the next tap goes to
    // it.
    page()->setVisible(false);
    tapShown("forward-send");
    // No notice will come, so the arrival in the chat is what shows that the work is done. The
    // settling after it leaves room for a late notice to appear and fail the check.
    VELKANI_WAIT_EQ(texts(u"c-bo"_s), QStringList { u"from Ada"_s });
    settle();
    EXPECT_EQ(noticeText(), QString());
}

TEST_F(ForwardPickerTest, the_data_tab_forwards_the_picked_links_of_all_their_chats_in_one_picker)
{
    openStore();
    state().update([](AppStateValues& v) { v.accountId = u"acct-me"_s; });
    chat(u"c-ada"_s, u"Ada"_s, { said(u"l1"_s, u"https://a.example/x"_s, 1'000) });
    chat(u"c-cy"_s, u"Cy"_s,
        { said(u"l2"_s, u"https://c.example/y"_s, 2'000), said(u"l3"_s, u"https://c.example/no"_s, 3'000, 2) });
    chat(u"c-bo"_s, u"Bo"_s);
    load(kDataTab);
    auto* tab = visibleNamed(u"files-screen"_s)->property("tabState").value<FilesScreenState*>();
    ASSERT_NE(tab, nullptr);
    tab->setSection(FilesScreenState::links);
    settle();
    // The long press starts the selection and the taps add to it. All three links can be picked,
    // l3 included; it is refused only when the action runs.
    tab->longPress(u"l1"_s);
    for (const char* id : { "l2", "l3" })
        tab->tap(QString::fromUtf8(id));
    ASSERT_EQ(tab->hub().pickedItems().size(), 3);
    tab->run(u"forward"_s);

    VELKANI_WAIT_TRUE(visibleNamed(u"forward-to-c-bo"_s) != nullptr);
    // The refused link does not stop the others: the picker is open with two links while the
    // notice tells of the third.
    EXPECT_EQ(noticeText(), u"One item cannot be forwarded — the person who sent it did not allow it.");
    EXPECT_FALSE(tab->selecting()) << "the picks were cleared";
    tapShown("forward-to-c-bo");
    tapShown("forward-send");
    VELKANI_WAIT_EQ(noticeText(), u"2 forwarded to "_s + display(u"c-bo"_s));
    // The later message (2,000) goes before the earlier one (1,000), although l1 was picked first.
    EXPECT_EQ(texts(u"c-bo"_s), (QStringList { u"https://c.example/y"_s, u"https://a.example/x"_s }));
}

} // namespace
