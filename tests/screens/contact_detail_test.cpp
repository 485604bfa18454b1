// The contact's details page over a headless state and the real encrypted
// store: which buttons and rows each kind of chat gets, the handle line in
// place of the account id card, the rows' second lines and badges, every
// control closing the page with its key (and going back with none), and the
// conversation header acting on the key the page closes with.
#include "app/data/official_account.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/kit/sheets/route_result.h"
#include "app/screens/contact/contact_detail.h"
#include "app/screens/home/home_routes.h"
#include "app/state/chats/chats_family.h"
#include "app/state/chats/disappear_label.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/prefs/prefs_family.h"
#include "app/theme/theme_qml.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QTemporaryDir>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// A root navigator whose first page is the conversation header of
// `window.chatId`; `push` does what the home screen does with a built page.
constexpr char kScreen[] = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import Velkani.Screens
    Window {
        id: window
        width: 460; height: 1600
        property string chatId
        property alias navigator: navigator
        function push(name, properties) {
            navigator.push(Qt.resolvedUrl("qrc:/qt/qml/Velkani/Screens/contact/" + name + ".qml"), properties)
        }
        StackView {
            id: navigator
            objectName: "navigator"
            anchors.fill: parent
            // Pages come and go at once.
            pushEnter: Transition { }
            pushExit: Transition { }
            popEnter: Transition { }
            popExit: Transition { }
            initialItem: Item {
                ConversationController { id: ctl; contactId: window.chatId }
                ConversationHeader { controller: ctl }
            }
        }
    })";

// A chat and the account behind it have separate ids. Muting is looked up by the chat id, while
// blocking, verifying and keeping originals go by the account id, so the two must not be swapped
// in a check.
const QString kAda = u"c-ada"_s;
const QString kAdaAccount = u"acct-ada"_s;
const QString kBea = u"c-bea"_s;
const QString kOfficial = u"c-official"_s;
const QString kMe = u"acct-me"_s;

// One page asked for through HomeRoutes, kept so that a test can check the name and the
// properties. The window argument of the signal is dropped.
struct PageRequest {
    QString name;
    QVariantMap properties;
};

// The fixture stands in for the home screen: page requests are recorded in m_requests and nothing
// is pushed unless a helper does it. The details page can be opened directly with openPage, to
// look at the page alone, or with openFromHeader, so that the conversation header receives the key
// and acts on it.
class ContactDetailTest : public test::ScreenStoreTest {
protected:
    void SetUp() override
    {
        // The store is opened first, as the later steps and the tests write through the state. The
        // scene is loaded last, once the list is empty, the own account is set and requests are
        // being recorded.
        openStore();
        state().setConversations({});
        state().update([](AppStateValues& values) { values.accountId = kMe; });
        // HomeRoutes is shared by the whole process and outlives the fixture. With m_watch as the
        // context object, the connection ends with the fixture and the lambda cannot be called on
        // a destroyed one.
        QObject::connect(HomeRoutes::instance(), &HomeRoutes::pageRequested, &m_watch,
            [this](QQuickWindow*, const QString& name, const QVariantMap& properties) {
                m_requests.append({ name, properties });
            });
        load(kScreen);
    }

    // The complete case: a handle and a linked account, so calls, verifying and blocking are on
    // offer. `online` is the flag stored with the contact, not live presence.
    Conversation& addAda(bool online = false)
    {
        return addChat(Conversation(Contact(kAda, u"Ada Lovelace"_s, u"velkani:ada"_s, online, kAdaAccount), {}));
    }
    // Added by handle only: no linked account.
    void addBea() { addChat(Conversation(Contact(kBea, u"Bea"_s, u"velkani:bea"_s), {})); }
    // What makes this chat official is the account id. The name and handle are ordinary text.
    void addOfficial()
    {
        addChat(Conversation(Contact(kOfficial, u"Velkani"_s, u"Velkani"_s, false, OfficialAccount::accountId()), {}));
    }

    QObject* navigator() const { return m_window->property("navigator").value<QObject*>(); }
    int depth() const { return navigator()->property("depth").toInt(); }
    // The navigator takes no input while a page slides in or out.
    void settleNavigator()
    {
        // Clicks sent while the stack is busy would be lost, so the helpers come through here
        // after a page change and before the next tap.
        VELKANI_WAIT_TRUE(!navigator()->property("busy").toBool());
        settle();
    }

    // Pushes the page as the home screen would, reporting to `outcome`.
    void openPage(const QString& chatId, RouteResult* outcome = nullptr)
    {
        // Without an outcome the property is a null object, and the page has nobody to report to.
        const QVariantMap properties { { u"contactId"_s, chatId },
            { u"outcome"_s, QVariant::fromValue<QObject*>(outcome) } };
        // An untyped QML function takes its parameters as QVariant, so both arguments are wrapped
        // even though one is a string and the other a map.
        QMetaObject::invokeMethod(
            m_window.get(), "push", Q_ARG(QVariant, u"ContactDetailScreen"_s), Q_ARG(QVariant, properties));
        VELKANI_WAIT_TRUE(page() != nullptr);
        settleNavigator();
    }
    // Gives null while anything else is on top. The helpers built on it then find nothing, instead
    // of picking up items of the conversation header underneath.
    QQuickItem* page() const
    {
        auto* top = navigator()->property("currentItem").value<QQuickItem*>();
        return top && top->objectName() == u"contact-detail" ? top : nullptr;
    }

    // Walks parents before children in item order, so the keys come out as the page lays them out
    // and the tests can compare order as well as content. A hidden item drops its whole subtree.
    // With the prefix "profile-row-", the item "profile-row-star" yields "star".
    static void collect(QQuickItem* item, const QString& prefix, QStringList& keys)
    {
        if (!item->isVisible())
            return;
        if (item->objectName().startsWith(prefix))
            keys.append(item->objectName().mid(prefix.size()));
        for (QQuickItem* child : item->childItems())
            collect(child, prefix, keys);
    }
    // The keys of the page's visible controls called prefix + key, in order.
    QStringList shown(const QString& prefix) const
    {
        QStringList keys;
        if (QQuickItem* top = page())
            collect(top, prefix, keys);
        return keys;
    }
    QQuickItem* visibleOnPage(const QString& name) const
    {
        QQuickItem* top = page();
        return top ? shownNamed(top, name) : nullptr;
    }
    // The marker keeps a control that is not shown apart from one with empty text.
    QString textOf(const QString& name) const
    {
        QQuickItem* item = visibleOnPage(name);
        return item ? item->property("text").toString() : u"<hidden>"_s;
    }
    void clickItem(QQuickItem* item)
    {
        ASSERT_NE(item, nullptr);
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        // A click outside the window would reach no item and fail later with a puzzling timeout,
        // so the point is checked first. The scene is 1600 high to give the long list of rows
        // room.
        ASSERT_TRUE(QRect(QPoint(), m_window->size()).contains(at)) << item->objectName().toStdString();
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, at);
    }
    void clickOnPage(const QString& name)
    {
        QQuickItem* item = nullptr;
        // The wait assigns `item` on each try, so the pointer clicked is the one found by the last
        // look.
        VELKANI_WAIT_TRUE((item = visibleOnPage(name)) != nullptr);
        clickItem(item);
    }
    // Opens the page from the header's title, as the user does.
    void openFromHeader(const QString& chatId)
    {
        // The header follows window.chatId, so it has to be set and settled before the title is
        // tapped.
        m_window->setProperty("chatId", chatId);
        settleNavigator();
        // Cleared before the tap, so that the last request is the one the tap caused, and again
        // below before the page is pushed, so that a test sees just what was asked for from then
        // on.
        m_requests.clear();
        clickItem(m_window->findChild<QQuickItem*>(u"chat-header-title"_s));
        VELKANI_WAIT_TRUE(!m_requests.isEmpty());
        ASSERT_EQ(m_requests.last().name, u"ContactDetailScreen"_s);
        // The properties are copied out before the list is cleared and handed on unchanged.
        // Whatever the header put in them to learn the closing key reaches the page that way.
        const QVariantMap properties = m_requests.last().properties;
        m_requests.clear();
        QMetaObject::invokeMethod(
            m_window.get(), "push", Q_ARG(QVariant, u"ContactDetailScreen"_s), Q_ARG(QVariant, properties));
        VELKANI_WAIT_TRUE(page() != nullptr);
        settleNavigator();
    }
    QStringList requestedNames() const
    {
        QStringList names;
        for (const PageRequest& request : m_requests)
            names.append(request.name);
        return names;
    }

    QObject m_watch;
    QList<PageRequest> m_requests;
};

TEST_F(ContactDetailTest, OfficialAccountOffersOnlyItsControls)
{
    addOfficial();
    openPage(kOfficial);
    // Lists are compared whole, so an extra, missing or moved control fails the test.
    EXPECT_EQ(shown(u"profile-action-"_s), (QStringList { u"call_audio"_s, u"call_video"_s, u"data"_s, u"search"_s }));
    EXPECT_EQ(
        shown(u"profile-row-"_s), (QStringList { u"star"_s, u"disappear"_s, u"ringtone"_s, u"mute"_s, u"clear"_s }))
        << "no rename, verify, screenshot, abuse, delete & edit, presence, circle, block, report or delete";
    EXPECT_EQ(textOf(u"profile-subtitle"_s), u"Official Handle"_s);
    EXPECT_NE(visibleOnPage(u"account-id-card"_s), nullptr);
}

TEST_F(ContactDetailTest, HandleOnlyContactShowsItsHandleInsteadOfAnAccountCard)
{
    addBea();
    openPage(kBea);
    // The stored handle is "velkani:bea"; the page shows it with a capital first letter.
    EXPECT_EQ(textOf(u"profile-handle"_s), u"Velkani:bea"_s);
    EXPECT_EQ(visibleOnPage(u"account-id-card"_s), nullptr);
    EXPECT_EQ(shown(u"profile-action-"_s), (QStringList { u"data"_s, u"search"_s })) << "no calls without an account";
    // Without an account, the rows that act on one, such as verify, block and report, are left
    // out; what concerns the chat itself remains.
    EXPECT_EQ(shown(u"profile-row-"_s), (QStringList { u"star"_s, u"rename"_s, u"circle"_s, u"clear"_s, u"delete"_s }));
}

TEST_F(ContactDetailTest, PersonWithAnAccountShowsTheCardAndEveryRow)
{
    addAda();
    openPage(kAda);
    QQuickItem* card = visibleOnPage(u"account-id-card"_s);
    ASSERT_NE(card, nullptr);
    // The card carries the account id, not the chat id, and takes the place of the handle line.
    EXPECT_EQ(card->property("accountId").toString(), kAdaAccount);
    EXPECT_EQ(visibleOnPage(u"profile-handle"_s), nullptr);
    EXPECT_EQ(shown(u"profile-row-"_s),
        (QStringList { u"star"_s, u"rename"_s, u"verify"_s, u"protect"_s, u"disappear"_s, u"ringtone"_s, u"mute"_s,
            u"abuse_warn"_s, u"delete_edit"_s, u"presence"_s, u"circle"_s, u"clear"_s, u"block"_s, u"report"_s,
            u"delete"_s }));
    // No presence known and stored offline: neither label nor last-seen line.
    EXPECT_EQ(visibleOnPage(u"profile-online"_s), nullptr);
    EXPECT_EQ(visibleOnPage(u"profile-subtitle"_s), nullptr);

    // The abuse warning row needs the app-wide blurring on.
    auto blurring = state().prefs().setSafetyBlur(false);
    // The preference is stored before the state is updated. The update changes no value itself;
    // the page that is already open then has to drop the row without being opened again.
    test::await(std::move(blurring));
    state().update([](AppStateValues&) {});
    VELKANI_WAIT_TRUE(!shown(u"profile-row-"_s).contains(u"abuse_warn"_s));
}

TEST_F(ContactDetailTest, StoredOnlineFlagShowsOnlineWithoutPresence)
{
    addAda(true);
    openPage(kAda);
    // The flag stored with the contact is enough for the label when no presence is known.
    EXPECT_EQ(textOf(u"profile-online"_s), u"Online"_s);
    EXPECT_EQ(visibleOnPage(u"profile-subtitle"_s), nullptr) << "an online person has no last-seen line";
}

TEST_F(ContactDetailTest, EveryControlClosesThePageWithItsKey)
{
    addAda();
    const QStringList rows { u"star"_s, u"rename"_s, u"verify"_s, u"protect"_s, u"disappear"_s, u"ringtone"_s,
        u"mute"_s, u"abuse_warn"_s, u"delete_edit"_s, u"presence"_s, u"circle"_s, u"clear"_s, u"block"_s, u"report"_s,
        u"delete"_s };
    // The list holds the avatar, 4 actions and 15 rows, 20 controls in all. The avatar is apart
    // because its object name has no key to split off.
    QList<std::pair<QString, QString>> controls { { u"profile-avatar"_s, u"avatar"_s } };
    for (const QString& key : { u"call_audio"_s, u"call_video"_s, u"data"_s, u"search"_s })
        controls.append({ u"profile-action-"_s + key, key });
    for (const QString& key : rows)
        controls.append({ u"profile-row-"_s + key, key });

    for (const auto& [control, key] : controls) {
        SCOPED_TRACE(control.toStdString());
        // A fresh outcome for each control, so that a key reported by the previous page cannot
        // pass for this one.
        RouteResult outcome;
        openPage(kAda, &outcome);
        clickOnPage(control);
        VELKANI_WAIT_TRUE(outcome.reported());
        EXPECT_EQ(outcome.value(), QVariant(key));
        // The page must also leave by itself. Waiting for depth 1 keeps the next openPage from
        // taking the old page for the new one.
        VELKANI_WAIT_EQ(depth(), 1);
        settleNavigator();
    }

    // Back without a choice reports no key once the page is gone (the
    // navigator deletes it later: the wait lets that run).
    RouteResult outcome;
    openPage(kAda, &outcome);
    clickOnPage(u"contact-detail.back"_s);
    VELKANI_WAIT_TRUE((QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete), outcome.reported()));
    // An invalid variant means that nothing was chosen, which differs from any key, even an empty
    // one.
    EXPECT_FALSE(outcome.value().isValid());
}

TEST_F(ContactDetailTest, RowsShowTheirStateInLabelsSecondLinesAndBadges)
{
    addAda();
    // The conversation is looked up anew for each call, so no reference to it is kept across an
    // awaited change.
    auto starring = state().chats().toggleStar(*state().loadedConversation(kAda));
    test::await(std::move(starring));
    auto timing = state().chats().setDisappearing(*state().loadedConversation(kAda), 3600);
    test::await(std::move(timing));
    state().contacts().setBlocked(kAdaAccount, true);
    state().update([](AppStateValues&) {});

    // The rows are built from the state alone, so labels and badges can be checked before any page
    // is open.
    const QList<ProfileEntry> rows = profileSettingsRows(state(), *state().loadedConversation(kAda));
    const auto row = [&rows](const QString& key) {
        for (const ProfileEntry& entry : rows)
            if (entry.key == key)
                return entry;
        // An unknown key gives a placeholder entry, so the checks below fail on its fields instead
        // of reading outside the list.
        return ProfileEntry { .key = u"<none>"_s };
    };
    EXPECT_EQ(row(u"star"_s).label, u"Unstar"_s);
    EXPECT_TRUE(row(u"star"_s).filled);
    const ProfileEntry timer = row(u"disappear"_s);
    EXPECT_EQ(timer.second, disappearLabel(3600));
    // The badge is an optional: set to true it reads on, set to false it would read off, and
    // without a value the row has no badge.
    EXPECT_EQ(timer.badge, std::optional<bool>(true));
    EXPECT_EQ(timer.tone, ProfileEntry::Tone::primary);
    // Nothing was changed for this row, so this is its default: on, meaning that the account is
    // not among those whose originals are kept.
    EXPECT_EQ(row(u"delete_edit"_s).second, u"On · when they delete or edit a message, your copy changes too"_s);
    EXPECT_EQ(row(u"delete_edit"_s).badge, std::optional<bool>(true));
    EXPECT_EQ(row(u"circle"_s).second, u"Not in a circle"_s);
    // Nothing is shared with a blocked account.
    EXPECT_EQ(row(u"presence"_s).second, u"Hidden from this :Handle"_s);

    const QList<ProfileEntry> closing = profileClosingRows(state(), *state().loadedConversation(kAda));
    // at(1) needs two entries. The closing rows start with clear, so the second one is block,
    // which turns into its opposite for a blocked account.
    ASSERT_GE(closing.size(), 2);
    EXPECT_EQ(closing.at(1).label, u"Unblock"_s);
    EXPECT_FALSE(closing.at(1).danger) << "unblocking is no danger";

    // The page shows the same: the timer's badge reads on.
    openPage(kAda);
    QQuickItem* badge = visibleOnPage(u"profile-disappear-badge"_s);
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->property("on").toBool());
}

TEST_F(ContactDetailTest, ConversationActsOnTheKeyThePageClosesWith)
{
    addAda();

    openFromHeader(kAda);
    clickOnPage(u"profile-row-mute"_s);
    // The page itself does not mute; it closes with the key, and the header behind it changes the
    // state.
    VELKANI_WAIT_TRUE(state().isMutedChat(kAda));
    VELKANI_WAIT_EQ(depth(), 1);
    settleNavigator();

    openFromHeader(kAda);
    clickOnPage(u"profile-row-delete_edit"_s);
    // Turning Delete & Edit off adds the account to keepOriginals, the reverse of what the row's
    // "On" says.
    VELKANI_WAIT_TRUE(state().collections().keepOriginals.contains(kAdaAccount));
    VELKANI_WAIT_TRUE(NoticeSlot::instance()->current() != nullptr);
    EXPECT_TRUE(NoticeSlot::instance()->current()->property("english").toString().startsWith(u"Delete & Edit off"_s));
    // The notice lies over the header: it goes before the next tap there.
    NoticeSlot::instance()->done(NoticeSlot::instance()->current());
    // The notice has to be gone before the title is tapped again, or it would take the click.
    VELKANI_WAIT_TRUE(NoticeSlot::instance()->current() == nullptr);
    settleNavigator();

    // Keys whose pages belong elsewhere are pushed by name with the chat.
    const QList<std::pair<QString, QString>> pages { { u"profile-row-block"_s, u"BlockSheet"_s },
        { u"profile-row-report"_s, u"ReportSheet"_s }, { u"profile-row-circle"_s, u"AddToCircleSheet"_s },
        { u"profile-action-search"_s, u"ChatSearchSheet"_s } };
    // The requested pages are recorded but not pushed, so after each round the header is on top
    // again and can be tapped for the next one.
    for (const auto& [control, name] : pages) {
        SCOPED_TRACE(control.toStdString());
        openFromHeader(kAda);
        clickOnPage(control);
        VELKANI_WAIT_TRUE(requestedNames().contains(name));
        // The details page closes before the next page is asked for, and the request names the
        // chat, as the new page knows nothing of the old one.
        EXPECT_EQ(m_requests.last().properties.value(u"contactId"_s).toString(), kAda);
        settleNavigator();
    }

    // The photo opens over the window, pushing no page.
    openFromHeader(kAda);
    clickOnPage(u"profile-avatar"_s);
    VELKANI_WAIT_TRUE(visibleNamed(u"profile-viewer"_s) != nullptr);
    // openFromHeader emptied the list, so any entry here would come from the avatar.
    EXPECT_TRUE(m_requests.isEmpty()) << requestedNames().join(u", "_s).toStdString();
    tapShown("profile-viewer-close");
    VELKANI_WAIT_TRUE(visibleNamed(u"profile-viewer"_s) == nullptr);
    settleNavigator();

    openFromHeader(kAda);
    clickOnPage(u"profile-action-call_video"_s);
    VELKANI_WAIT_TRUE(requestedNames().contains(u"CallScreen"_s));
    // Video is a property of the one CallScreen page, so the name alone would not tell a video
    // call from an audio call.
    EXPECT_TRUE(m_requests.last().properties.value(u"video"_s).toBool());
    settleNavigator();

    // Back without a choice: nothing is asked for and nothing changes.
    openFromHeader(kAda);
    clickOnPage(u"contact-detail.back"_s);
    VELKANI_WAIT_EQ(depth(), 1);
    // There is no event to wait for when nothing should happen, so the events are run twice to
    // give a late reaction time to show up. The mute from the first step still has to stand.
    settle();
    settle();
    EXPECT_TRUE(m_requests.isEmpty()) << requestedNames().join(u", "_s).toStdString();
    EXPECT_TRUE(state().isMutedChat(kAda));
}

TEST_F(ContactDetailTest, PageFollowsTheThemeAndShowsTheChatsCircle)
{
    // With VELKANI_SHOT_DIR set (run under Xvfb) the two frames are kept there.
    addAda();
    state().chats().setVerified(kAdaAccount, true);
    auto starring = state().chats().toggleStar(*state().loadedConversation(kAda));
    test::await(std::move(starring));
    auto timing = state().chats().setDisappearing(*state().loadedConversation(kAda), 86400);
    test::await(std::move(timing));
    auto creating = state().chats().createCircle(u"Family"_s);
    const std::optional<CircleDef> circle = test::await(std::move(creating));
    // Creating a circle may give no value, and the id is read from it below, so the test stops
    // here if it did.
    ASSERT_TRUE(circle.has_value());
    auto assigning = state().chats().assignCircle(*state().loadedConversation(kAda), circle->id());
    test::await(std::move(assigning));
    state().update([](AppStateValues&) {});
    // Resized before the page is pushed, so that the page is laid out once at the size of the
    // saved frames.
    m_window->resize(430, 1240);
    openPage(kAda);

    QQuickItem* tag = visibleOnPage(u"profile-circle-tag"_s);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->property("name").toString(), u"Family"_s);
    const QList<ProfileEntry> rows = profileSettingsRows(state(), *state().loadedConversation(kAda));
    // The settings rows end with the circle; clear, block, report and delete come from
    // profileClosingRows and follow on the page.
    EXPECT_EQ(rows.last().key, u"circle"_s);
    EXPECT_EQ(rows.last().second, u"Family"_s);

    // Without the variable the frames go to a temporary directory that is removed when the test
    // ends. mkpath creates a named directory that does not exist yet.
    QTemporaryDir scratch;
    const QByteArray kept = qgetenv("VELKANI_SHOT_DIR");
    const QDir out(kept.isEmpty() ? scratch.path() : QString::fromUtf8(kept));
    ASSERT_TRUE(out.mkpath(u"."_s));
    ThemeQml* theme = ThemeQml::instance();
    // The theme is shared by the whole process, so the former setting is put back after the loop
    // for later tests.
    const bool wasDark = theme->dark();
    // Starts as an invalid colour, which no page colour equals, so the first round needs just a
    // matching frame. In the second round the colour must also differ from the light one, which
    // keeps a frame from before the switch from passing.
    QColor previous;
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        theme->setDark(dark);
        // The frame shows the page's own colour once the theme has settled on it.
        const QPoint corner(4, int(m_window->height()) - 4);
        ASSERT_TRUE(test::waitUntil([&] {
            settle();
            const QColor colour = page()->property("color").value<QColor>();
            return colour != previous && m_window->grabWindow().pixelColor(corner) == colour;
        }));
        previous = page()->property("color").value<QColor>();
        // QColor lightness runs from 0 to 255, so 128 splits it in the middle: the light page must
        // be at or above it and the dark page below.
        EXPECT_EQ(previous.lightness() < 128, dark);
        EXPECT_TRUE(m_window->grabWindow().save(out.filePath(dark ? u"contact-dark.png"_s : u"contact-light.png"_s)));
    }
    theme->setDark(wasDark);
}

} // namespace
