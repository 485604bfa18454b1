// The group information sheet over the real encrypted database: what a
// member and an admin are offered, the member sheets, adding members, the
// leave question and ending the group; and the photo's crop.
#include "app/data/official_account.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/screens/groups/group_flows.h"
#include "app/screens/groups/group_info.h"
#include "app/screens/home/home_routes.h"
#include "app/screens/media/avatar_cropper.h"
#include "app/screens/media/photo_pick.h"
#include "app/state/groups/groups_family.h"
#include "app/theme/theme_qml.h"
#include "tests/screens/screen_store_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// The contact id has to equal kGroup, because that is the chat addGroup() creates. The tests add
// the group before they load this page.
constexpr char kPage[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 460; height: 820
        GroupInfoSheet { anchors.fill: parent; contactId: "g:grp" }
    })";

// The signed-in user. Whether a test sees the sheet as an admin or as a plain member depends on
// this id being in the admins passed to addGroup().
const QString kMe = u"acct-me"_s;
const QString kAda = u"acct-ada"_s;
const QString kBob = u"acct-bob"_s;
const QString kGroup = u"g:grp"_s;

class GroupInfoTest : public test::ScreenStoreTest {
protected:
    // The store has to be open before the state is filled. The chat list is then emptied, so a
    // test sees only the chats it adds itself.
    void SetUp() override
    {
        openStore();
        state().setConversations({});
        state().update([](AppStateValues& values) { values.accountId = kMe; });
    }

    // The group always starts with four members, the official account among them, which is where
    // the "4 members" in the tests comes from. Admins, flags and name vary; the flags carry the
    // poll rule.
    Conversation& addGroup(QStringList admins, qint64 flags = 0, const QString& name = u"Hikers"_s)
    {
        return addChat(Conversation(Contact(kGroup, name, QString()), {}, 0, true,
            Group(u"grp"_s, name, { kMe, kAda, kBob, OfficialAccount::accountId() }, std::move(admins), 1, kMe,
                QString(), std::nullopt, false, {}, flags)));
    }
    // A linked contact that may join groups.
    void addContact(const QString& key, const QString& nickname)
    {
        // One key gives both ids: "cat" becomes the contact "c-cat" with the account "acct-cat".
        // Group membership and the rows of the add sheet go by the account id.
        addChat(Conversation(Contact(u"c-"_s + key, nickname, QString(), false, u"acct-"_s + key), {}));
    }
    // Looks the group up again on each call, so a wait that uses it sees the current state. The
    // chat must be loaded and be a group, as neither pointer is checked.
    const Group& group() { return *state().loadedConversation(kGroup)->group(); }

    bool shows(const QString& name) const { return visibleNamed(name) != nullptr; }
    void click(const QString& name)
    {
        QQuickItem* item = nullptr;
        VELKANI_WAIT_TRUE((item = visibleNamed(name)) != nullptr);
        // Stops here before a missing item is used. A fatal assertion in a helper ends only the
        // helper, so the calling test goes on to its next line.
        ASSERT_NE(item, nullptr) << name.toStdString();
        // A popup that just opened is placed by the next frame.
        settle();
        // The click is sent to the window at the item's centre, not to the item itself, so an item
        // that is covered or disabled does not react, just as for a user.
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {},
            item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        settle();
    }
    // A hidden item gives a marker instead of an empty string, so it cannot be taken for a visible
    // item without text.
    QString english(const QString& name) const
    {
        QQuickItem* item = visibleNamed(name);
        return item ? item->property("english").toString() : u"<hidden>"_s;
    }
    // The member sheet's entries, as shown after opening it from the row.
    QStringList shownEntries(const QString& member)
    {
        // Leaves the sheet open: the caller goes on by clicking an entry or by calling
        // closeSheet(). Some tests call this only to open the sheet and drop the result.
        click(u"group-member-"_s + member);
        if (!test::waitUntil([&] { return shows(u"group-member-sheet"_s); }))
            return { u"<no sheet>"_s };
        settle();
        QStringList keys;
        // The keys come back in this fixed order, whatever the order on screen, so the expected
        // lists must be written in it too.
        for (const QString& key : { u"promote"_s, u"demote"_s, u"remove"_s, u"report"_s })
            if (shows(u"group-member-action-"_s + key))
                keys.append(key);
        return keys;
    }
    void closeSheet()
    {
        // Waits until the sheet is gone, since the next shownEntries() would otherwise find the
        // old sheet and read the wrong member's entries.
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        VELKANI_WAIT_TRUE(!shows(u"group-member-sheet"_s));
    }
};

TEST_F(GroupInfoTest, a_member_who_is_no_admin_gets_no_admin_controls)
{
    // Ada is the only admin and the poll limit is on, so the user sees the rule with a lock but
    // without the switch.
    addGroup({ kAda }, Group::kPollsAdminsOnlyBit);
    load(kPage);

    EXPECT_EQ(english(u"group-info-title"_s), u"::Hikers");
    EXPECT_EQ(english(u"group-info-count"_s), u"4 members · end-to-end encrypted");
    EXPECT_FALSE(shows(u"group-info-rename"_s));
    EXPECT_FALSE(shows(u"group-info-add"_s));
    EXPECT_FALSE(shows(u"group-info-description"_s)) << "no description and no admin";
    EXPECT_TRUE(shows(u"group-info-poll-rule"_s)) << "polls are limited";
    EXPECT_TRUE(shows(u"group-info-poll-lock"_s));
    EXPECT_FALSE(shows(u"group-info-poll-switch"_s));
    EXPECT_EQ(english(u"group-info-poll-subtitle"_s), u"Members can vote, not start polls.");
    EXPECT_FALSE(shows(u"group-info-end"_s));
    EXPECT_TRUE(shows(u"group-info-leave"_s));
    EXPECT_TRUE(shows(u"group-member-admin-"_s + kAda));

    // Their own row reads "You" and cannot be opened; nor can the official account's.
    EXPECT_EQ(english(u"group-member-label-"_s + kMe), u"You");
    EXPECT_FALSE(shows(u"group-member-more-"_s + kMe));
    EXPECT_FALSE(shows(u"group-member-more-"_s + OfficialAccount::accountId()));
    // The click lands on the row itself, so this proves more than the absent "more" mark: pressing
    // the row opens nothing either.
    click(u"group-member-"_s + OfficialAccount::accountId());
    EXPECT_FALSE(shows(u"group-member-sheet"_s));

    // Ada is an admin and Bob is not, yet a plain member is offered the same single entry for
    // both.
    for (const QString& member : { kAda, kBob }) {
        SCOPED_TRACE(member.toStdString());
        EXPECT_EQ(shownEntries(member), QStringList { u"report"_s });
        closeSheet();
    }

    // Without the limit a member sees no poll row at all.
    state().loadedConversation(kGroup)->group()->setFlags(0);
    // The flags were set on the group directly, not through an operation of the state. The update
    // changes nothing itself and is there so that the open sheet reads the group again.
    state().update([](AppStateValues&) {});
    settle();
    EXPECT_FALSE(shows(u"group-info-poll-rule"_s));
}

TEST_F(GroupInfoTest, an_admin_gets_every_member_action_but_report_for_the_official_account)
{
    addGroup({ kMe, kAda });
    load(kPage);
    EXPECT_TRUE(shows(u"group-info-rename"_s));
    EXPECT_TRUE(shows(u"group-info-add"_s));
    EXPECT_EQ(english(u"group-info-description-text"_s), u"Add a group description");
    EXPECT_TRUE(shows(u"group-info-poll-switch"_s));
    EXPECT_FALSE(shows(u"group-info-poll-lock"_s));
    EXPECT_TRUE(shows(u"group-info-end"_s));

    struct Case {
        QString member;
        QStringList entries;
    };
    // Promote and demote exclude each other and follow the member's present role: Ada is an admin
    // and gets demote, Bob is none and gets promote. Only the official account lacks the report
    // entry.
    for (const Case& c : { Case { kAda, { u"demote"_s, u"remove"_s, u"report"_s } },
             Case { kBob, { u"promote"_s, u"remove"_s, u"report"_s } },
             Case { OfficialAccount::accountId(), { u"promote"_s, u"remove"_s } } }) {
        SCOPED_TRACE(c.member.toStdString());
        EXPECT_EQ(shownEntries(c.member), c.entries);
        closeSheet();
    }
}

TEST_F(GroupInfoTest, member_actions_change_the_group_and_report_opens_the_report_sheet)
{
    addGroup({ kMe });
    load(kPage);

    // Bob is made an admin first and then removed, so this also covers removing a member while he
    // is an admin. Each step waits for the group and then for the row, as the sheet follows the
    // state.
    shownEntries(kBob);
    click(u"group-member-action-promote"_s);
    VELKANI_WAIT_TRUE(group().isAdmin(kBob));
    VELKANI_WAIT_TRUE(shows(u"group-member-admin-"_s + kBob));

    shownEntries(kBob);
    click(u"group-member-action-remove"_s);
    VELKANI_WAIT_TRUE(!group().isMember(kBob));
    VELKANI_WAIT_TRUE(!shows(u"group-member-"_s + kBob));
    EXPECT_EQ(english(u"group-info-count"_s), u"3 members · end-to-end encrypted");

    // The spy must exist before the click, or the request would be missed. Reporting does not act
    // on the group: it asks for a page, with the page name as argument 1 and its properties as
    // argument 2.
    QSignalSpy pushed(HomeRoutes::instance(), &HomeRoutes::pageRequested);
    shownEntries(kAda);
    click(u"group-member-action-report"_s);
    VELKANI_WAIT_EQ(pushed.count(), 1);
    EXPECT_EQ(pushed.front().at(1).toString(), u"ReportSheet");
    const QVariantMap properties = pushed.front().at(2).toMap();
    EXPECT_EQ(properties.value(u"contactId"_s).toString(), kGroup);
    EXPECT_EQ(properties.value(u"member"_s).toString(), kAda);
}

TEST_F(GroupInfoTest, a_refused_member_action_shows_the_state_sentence)
{
    // The sheet was built while the user was an admin; the state checks the
    // rights again when the entry is chosen.
    Conversation& chat = addGroup({ kMe });
    load(kPage);
    // The rights are taken away behind the open sheet, without telling it. Calling the controller
    // directly then stands for choosing an entry that is out of date.
    chat.group()->setAdmins({});
    GroupInfoController* controller = find("group-info")->property("controller").value<GroupInfoController*>();
    controller->memberAction(find("group-info"), kBob, u"remove"_s);
    VELKANI_WAIT_TRUE(!noticeText().isEmpty());
    EXPECT_EQ(NoticeSlot::instance()->current()->property("kind").toString(), u"error");
    // Compared with the state's own sentence, so the test holds when the wording changes and fails
    // when the sheet makes up its own.
    EXPECT_EQ(noticeText(), state().groups().groupOpError());
    EXPECT_TRUE(group().isMember(kBob));
}

TEST_F(GroupInfoTest, adding_members_names_how_many_were_added)
{
    struct Case {
        QStringList picks;
        QString notice;
    };
    addContact(u"cat"_s, u"Cat"_s);
    addContact(u"dan"_s, u"Dan"_s);
    addContact(u"eve"_s, u"Eve"_s);
    addGroup({ kMe });
    load(kPage);
    // Both cases work on the same group. After Cat, then Dan and Eve, no contact is left to add,
    // which is what the last step of the test needs.
    for (const Case& c : { Case { { u"acct-cat"_s }, u"Added 1 member"_s },
             Case { { u"acct-dan"_s, u"acct-eve"_s }, u"Added 2 members"_s } }) {
        SCOPED_TRACE(c.notice.toStdString());
        click(u"group-info-add"_s);
        VELKANI_WAIT_TRUE(shows(u"group-add-sheet"_s));
        for (const QString& pick : c.picks)
            click(u"group-add-row-"_s + pick);
        click(u"group-add-button"_s);
        VELKANI_WAIT_EQ(noticeText(), c.notice);
        EXPECT_EQ(NoticeSlot::instance()->current()->property("kind").toString(), u"success");
        for (const QString& pick : c.picks) {
            EXPECT_TRUE(group().isMember(pick));
            EXPECT_TRUE(shows(u"group-member-"_s + pick));
        }
    }

    // Everyone is in now: a notice and no sheet.
    click(u"group-info-add"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Everyone you can add is already a member"_s);
    EXPECT_FALSE(shows(u"group-add-sheet"_s));
}

TEST_F(GroupInfoTest, closing_the_add_sheet_with_nothing_picked_adds_nobody)
{
    addContact(u"cat"_s, u"Cat"_s);
    addGroup({ kMe });
    load(kPage);
    click(u"group-info-add"_s);
    VELKANI_WAIT_TRUE(shows(u"group-add-sheet"_s));
    // The button stays usable without a pick and then simply closes the sheet.
    click(u"group-add-button"_s);
    VELKANI_WAIT_TRUE(!shows(u"group-add-sheet"_s));
    // Runs what is still queued, so that an addition or a notice that comes late would be caught
    // by the checks below.
    test::drainEvents();
    EXPECT_FALSE(group().isMember(u"acct-cat"_s));
    EXPECT_EQ(noticeText(), QString());
}

TEST_F(GroupInfoTest, the_leave_question_names_an_unnamed_group_this_group)
{
    struct Case {
        QString name;
        QString title;
    };
    for (const Case& c : { Case { QString(), u"Leave ::this group?"_s }, Case { u"Hikers"_s, u"Leave ::Hikers?"_s } }) {
        SCOPED_TRACE(c.title.toStdString());
        // Each pass adds a group under the same id, so the chats of the pass before have to go
        // first.
        state().setConversations({});
        addGroup({ kAda }, 0, c.name);
        load(kPage);
        click(u"group-info-leave"_s);
        VELKANI_WAIT_EQ(english(u"dialog-title"_s), c.title);
        // Cancelling keeps the member in and the sheet as it was.
        click(u"dialog-cancel"_s);
        VELKANI_WAIT_TRUE(!shows(u"dialog-title"_s));
        EXPECT_TRUE(group().isMember(kMe));
        EXPECT_TRUE(shows(u"group-info-leave"_s));
    }

    // Goes on with the group of the last case, Hikers. The user is no admin in it, so leaving does
    // not touch the list of admins.
    click(u"group-info-leave"_s);
    click(u"dialog-confirm"_s);
    VELKANI_WAIT_TRUE(!group().isMember(kMe));
    VELKANI_WAIT_EQ(noticeText(), u"You left ::Hikers"_s);
    VELKANI_WAIT_EQ(english(u"group-info-footer-line"_s), u"You are no longer a member of this group.");
}

TEST_F(GroupInfoTest, an_ended_group_shows_read_only_history_and_no_poll_end_or_leave)
{
    addGroup({ kMe });
    load(kPage);
    // Proves that the poll row was there before, so its absence further down is the effect of
    // ending the group.
    ASSERT_TRUE(shows(u"group-info-poll-rule"_s));
    click(u"group-info-end"_s);
    VELKANI_WAIT_EQ(english(u"dialog-title"_s), u"End ::Hikers?"_s);
    click(u"dialog-confirm"_s);

    VELKANI_WAIT_TRUE(group().ended());
    VELKANI_WAIT_EQ(english(u"group-info-footer-line"_s), u"This group has ended — read-only history.");
    EXPECT_FALSE(shows(u"group-info-poll-rule"_s));
    EXPECT_FALSE(shows(u"group-info-end"_s));
    EXPECT_FALSE(shows(u"group-info-leave"_s));
    // The photo, name, description and members stay offered to admins.
    EXPECT_TRUE(shows(u"group-info-rename"_s));
    EXPECT_TRUE(shows(u"group-info-add"_s));
}

TEST_F(GroupInfoTest, the_poll_switch_sets_the_rule_for_the_group)
{
    addGroup({ kMe });
    load(kPage);
    EXPECT_EQ(english(u"group-info-poll-subtitle"_s), u"Every member can start a poll.");
    click(u"group-info-poll-switch"_s);
    // Waits for the rule in the group first and for the sentence second, so a switch that only
    // changed its looks would fail.
    VELKANI_WAIT_TRUE(group().pollsAdminsOnly());
    VELKANI_WAIT_EQ(english(u"group-info-poll-subtitle"_s), u"Members can vote, not start polls.");
}

TEST_F(GroupInfoTest, the_sheet_follows_the_theme_in_both_modes)
{
    // With VELKANI_SHOT_DIR set (run under Xvfb) the two frames are kept there.
    addContact(u"ada"_s, u"Ada Lovelace"_s);
    addContact(u"bob"_s, u"Bob Stone"_s);
    addContact(u"cy"_s, u"Cy Ortega"_s);
    Conversation& chat = addGroup({ kMe, kAda }, Group::kPollsAdminsOnlyBit);
    // Replaces the four members of addGroup(): the official account goes out and Cy comes in.
    chat.group()->setMembers({ kMe, kAda, kBob, u"acct-cy"_s });
    chat.group()->setDescription(u"Weekend walks in the hills; plans, maps and photos."_s);
    load(kPage);
    QTemporaryDir scratch;
    const QByteArray kept = qgetenv("VELKANI_SHOT_DIR");
    // Without the variable the frames go to a temporary directory that is deleted with its object
    // at the end of the test.
    const QDir out(kept.isEmpty() ? scratch.path() : QString::fromUtf8(kept));
    ASSERT_TRUE(out.mkpath(u"."_s));
    ThemeQml* theme = ThemeQml::instance();
    const bool wasDark = theme->dark();
    QQuickItem* page = find("group-info");
    // Starts as an invalid colour, which differs from any colour of the page, so the first pass
    // has no earlier theme to wait out.
    QColor previous;
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        theme->setDark(dark);
        // The frame shows the page's own colour once the theme has settled on it.
        const QPoint corner(4, int(m_window->height()) - 4);
        ASSERT_TRUE(test::waitUntil([&] {
            settle();
            const QColor colour = page->property("color").value<QColor>();
            // The first half rejects the colour of the theme before, the second waits until that
            // colour has really been drawn. With either one alone, a frame from the middle of the
            // change could be kept.
            return colour != previous && m_window->grabWindow().pixelColor(corner) == colour;
        }));
        previous = page->property("color").value<QColor>();
        // Lightness runs from 0 to 255, so the middle separates a dark page from a light one.
        EXPECT_EQ(previous.lightness() < 128, dark);
        EXPECT_TRUE(m_window->grabWindow().save(out.filePath(dark ? u"group-dark.png"_s : u"group-light.png"_s)));
    }
    // The theme object is shared by the whole process, so the mode found at the start is put back
    // for the tests that follow.
    theme->setDark(wasDark);
}

TEST_F(GroupInfoTest, attuning_offers_the_echoes_the_user_is_in_and_notes_the_choice)
{
    addGroup({ kMe });
    load(kPage);
    GroupInfoController* controller = find("group-info")->property("controller").value<GroupInfoController*>();
    QQuickItem* page = find("group-info");

    // An Echo the user is not in, and an ended one, are no choice.
    auto addEcho = [&](const QString& id, const QString& handle, QStringList members, bool ended) {
        addChat(Conversation(Contact(u"g:"_s + id, handle, QString()), {}, 0, true,
            Group(id, u"Trail talk"_s, members, { kAda }, 1, kAda, QString(), std::nullopt, ended, {}, 0,
                EchoMeta(handle, u"k-"_s + id))));
    };
    // e1 fails because the user is not among its members, e2 because it has ended. With no choice
    // left, a notice takes the place of the dialog.
    addEcho(u"e1"_s, u"trails"_s, { kAda }, false);
    addEcho(u"e2"_s, u"peaks"_s, { kAda, kMe }, true);
    controller->attune(page);
    VELKANI_WAIT_EQ(noticeText(), u"Attune to an Echo first (Echoes tab) — then you can bring this group along."_s);
    EXPECT_FALSE(shows(u"dialog-title"_s));

    addEcho(u"e3"_s, u"summits"_s, { kAda, kMe }, false);
    controller->attune(page);
    VELKANI_WAIT_EQ(english(u"dialog-title"_s), u"Attune this group to…"_s);
    EXPECT_FALSE(shows(u"echo-pick-e1"_s));
    EXPECT_FALSE(shows(u"echo-pick-e2"_s));
    click(u"echo-pick-e3"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Group attuned to :::summits"_s);
    // The choice is also kept as a line in the group's own chat, so the history shows it.
    const QList<Message>& lines = state().loadedConversation(kGroup)->messages();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(
        lines.last().text(), u"You attuned this group to :::summits · every member can fade from it with one tap.");

    // A member who is no admin is refused by the state with its sentence.
    state().loadedConversation(kGroup)->group()->setAdmins({ kAda });
    EXPECT_FALSE(test::await(
        state().groups().cascadeEcho(*state().loadedConversation(kGroup), *state().loadedConversation(u"g:e3"_s))));
    EXPECT_EQ(state().groups().groupOpError(), u"Only a group admin can attune the group to an Echo.");
}

TEST_F(GroupInfoTest, the_echo_picker_page_leaves_at_once_and_asks_over_the_navigator)
{
    addGroup({ kMe });
    addChat(Conversation(Contact(u"g:e3"_s, u"summits"_s, QString()), {}, 0, true,
        Group(u"e3"_s, u"Trail talk"_s, { kAda, kMe }, { kAda }, 1, kAda, QString(), std::nullopt, false, {}, 0,
            EchoMeta(u"summits"_s, u"k-e3"_s))));
    // The stack starts with an empty page, so a depth of 1 means that the picker page has gone
    // again and the dialog stands over what was there before.
    load(R"(
        import QtQuick
        import QtQuick.Controls.Basic
        import Velkani.Screens
        Window {
            width: 460; height: 820
            function openPicker(id) { stack.push(picker, { contactId: id }) }
            StackView { id: stack; objectName: "stack"; anchors.fill: parent; initialItem: Item {} }
            Component { id: picker; GroupEchoPicker {} }
        })");
    // The function belongs to the window's QML root and is called by name; its untyped parameter
    // has to be passed as a QVariant.
    QMetaObject::invokeMethod(m_window.get(), "openPicker", Q_ARG(QVariant, QVariant(kGroup)));
    VELKANI_WAIT_EQ(english(u"dialog-title"_s), u"Attune this group to…"_s);
    VELKANI_WAIT_EQ(find("stack")->property("depth").toInt(), 1);
    // The page that asked has left the stack by now, and the choice must still be carried out and
    // reported.
    click(u"echo-pick-e3"_s);
    VELKANI_WAIT_EQ(noticeText(), u"Group attuned to :::summits"_s);
}

// PNG keeps the colours exact, so any deviation in a result comes from the code under test. The
// division is in whole pixels: a width of 300 gives blue from x = 0 to 99.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    // A blue left third, so a crop that is not centred keeps some of it.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 3; ++x)
            image.setPixelColor(x, y, Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(GroupPhoto, the_crop_is_the_centred_square_and_rejects_what_is_no_image)
{
    const std::optional<QByteArray> cropped = squareCropJpeg(png(300, 200));
    ASSERT_TRUE(cropped);
    const QImage square = QImage::fromData(*cropped, "JPEG");
    EXPECT_EQ(square.size(), QSize(200, 200));
    // The centred 200 pixels start at x = 50: the blue third (0–99) covers
    // the first 50 of them.
    EXPECT_GT(square.pixelColor(10, 100).blue(), 200);
    EXPECT_GT(square.pixelColor(150, 100).red(), 200);

    // The crop comes to 2000 by 2000, which is over the given limit, so the square is scaled down
    // to 1024.
    const std::optional<QByteArray> large = squareCropJpeg(png(3000, 2000), 1024);
    ASSERT_TRUE(large);
    EXPECT_EQ(QImage::fromData(*large).size(), QSize(1024, 1024));
    EXPECT_EQ(squareCropJpeg("not an image"), std::nullopt);
}

TEST(GroupPhoto, a_picked_photo_is_scaled_within_its_bounds_and_never_enlarged)
{
    struct Case {
        QSize in;
        QSize out;
    };
    // The longer side sets the scale: 4000 has to shrink to 1600, a factor of 0.4, which turns
    // 2000 into 800. The second picture is already within the bound and keeps its size.
    for (const Case& c : { Case { { 4000, 2000 }, { 1600, 800 } }, Case { { 800, 600 }, { 800, 600 } } }) {
        const std::optional<QByteArray> scaled = scaledJpeg(png(c.in.width(), c.in.height()), 1600, 90);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(QImage::fromData(*scaled, "JPEG").size(), c.out);
    }
    // Empty input, as from a file that holds nothing, gives no result instead of an empty picture.
    EXPECT_EQ(scaledJpeg(QByteArray(), 1600, 90), std::nullopt);
}

} // namespace
