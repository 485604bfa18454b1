// The profile photo viewer over a real application state and its encrypted
// database: which chats get the avatar actions and tell the partner that
// their photo was viewed, and the viewer opened from the conversation
// header, answering the photo with a reply or an emoji.
#include "app/data/official_account.h"
#include "app/diag/event_log.h"
#include "app/screens/conversation/conversation_controller.h"
#include "app/screens/conversation/media/quote_thumb.h"
#include "app/screens/media/handle_avatar.h"
#include "app/state/contacts/contacts_family.h"
#include "app/theme/theme_palette.h"
#include "app/theme/theme_qml.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/screen_store_fixture.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>
#include <QTest>

#include <functional>

using namespace velkani;
using namespace Qt::StringLiterals;

namespace {

// Checks who may answer a profile photo and what the viewer then does. The fixture opens the
// store, empties the chat list and writes a stand-alone photo file, and each test adds its chats
// and photos to the state. One group of tests opens the viewer directly over the bare page below,
// the other taps the avatar in a real conversation header. What follows is read from the visible
// items, the event log, the controller's armed reply or the messages in the state.
constexpr char kPlainViewer[] = R"(
    import QtQuick
    Window {
        width: 480; height: 720
        Item { objectName: "page"; anchors.fill: parent }
    })";

// The alias lets a test reach the controller from C++. The chat c-ada has to be in the state
// before this window loads.
constexpr char kHeader[] = R"(
    import QtQuick
    import Velkani.Screens
    Window {
        width: 480; height: 720
        property alias controller: ctl
        ConversationController { id: ctl; contactId: "c-ada" }
        ConversationHeader { width: parent.width; controller: ctl }
    })";

const QString kAda = u"c-ada"_s;
// Photos are stored by account, not by chat id, and the account also makes the reply's wire id,
// pfp:acct-ada.
const QString kAdaAccount = u"acct-ada"_s;

class ProfilePicViewerTest : public test::ScreenStoreTest {
protected:
    void SetUp() override
    {
        openStore();
        state().setConversations({});
        // Sets the user's own account, the one that the groups in these tests list as their
        // member.
        state().update([](AppStateValues& values) { values.accountId = u"acct-me"_s; });
        m_photo = m_home.filePath(u"photo.enc"_s);
        // The file holds a few plain bytes and no picture, as the tests need its path and
        // presence. It is closed when SetUp returns, which writes out what is buffered.
        QFile file(m_photo);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("sealed photo");
    }

    // An absent account makes a chat that is linked to nobody, as the Focus collection case needs.
    Conversation& person(const QString& id, const QString& name, std::optional<QString> account)
    {
        return addChat(Conversation(Contact(id, name, name.toLower(), false, std::move(account)), {}));
    }
    // Writes straight into the state's map, and nothing in this line announces a change. The tests
    // therefore call it before they load the header or open the viewer.
    void peerPhoto(const QString& account, const QString& path)
    {
        const_cast<StoredCollections&>(state().collections()).peerAvatars[account] = path;
    }
    // Counts over the whole log, which other tests in the same run may have added to, so callers
    // compare the count before and after a step.
    static size_t viewsSent()
    {
        const std::deque<DiagEvent> events = EventLog::instance().events();
        return size_t(std::count_if(events.begin(), events.end(),
            [](const DiagEvent& e) { return e.cat == u"profile" && e.action == u"pfp_view_sent"; }));
    }
    QQuickItem* shown(const char* name) { return visibleNamed(QString::fromUtf8(name)); }
    // Waits until the viewer is gone, so that the next case cannot find the items of the last one.
    void closeViewer()
    {
        tapShown("profile-viewer-close");
        VELKANI_WAIT_TRUE(shown("profile-viewer") == nullptr);
    }

    QString m_photo;
};

TEST(ProfilePhotoWire, an_empty_or_absent_account_names_no_owner)
{
    EXPECT_EQ(profilePhotoWire(u"abc"_s), u"pfp:abc"_s);
    EXPECT_EQ(profilePhotoWire(QString()), std::nullopt);
    EXPECT_EQ(profilePhotoWire(std::nullopt), std::nullopt);
    // An absent account and an empty one must give the same quote, with the fixed id pfp-reply in
    // place of an owner's wire id.
    for (const std::optional<QString>& account : { std::optional<QString>(), std::optional<QString>(QString()) }) {
        const Message quote = profilePhotoQuote(account);
        EXPECT_EQ(quote.id(), u"pfp-reply"_s);
        EXPECT_EQ(quote.text(), u"Profile photo"_s);
        EXPECT_FALSE(quote.mine());
    }
    EXPECT_EQ(profilePhotoQuote(u"abc"_s).id(), u"pfp:abc"_s);
}

TEST_F(ProfilePicViewerTest, only_a_linked_partner_with_a_photo_gets_actions_and_the_viewed_notice)
{
    // The viewed notice goes only while connected.
    state().update([](AppStateValues& values) { values.connected = true; });
    load(kPlainViewer);
    const QColor accent = qcolour(VelkaniColors::current().accent);
    struct Case {
        const char* name;
        // A function, so that a case's photo, request and chat enter the state when its turn
        // comes. The cases use different ids and accounts because earlier entries stay in the
        // state.
        std::function<Conversation&()> chat;
        bool photo;
        bool actions;
    };
    const Case cases[] = {
        { "a partner without a stored photo",
            [&]() -> Conversation& { return person(u"c-1"_s, u"Ann Bell"_s, u"acct-1"_s); }, false, false },
        { "a partner whose photo file is gone",
            [&]() -> Conversation& {
                // The path is recorded but no file was written there, so the view must report no
                // photo at all.
                peerPhoto(u"acct-2"_s, m_home.filePath(u"gone.enc"_s));
                return person(u"c-2"_s, u"Ann Bell"_s, u"acct-2"_s);
            },
            false, false },
        { "a group with a photo",
            [&]() -> Conversation& {
                // A group carries its photo in its own record, not in the map by account. It is
                // shown, but there is no single partner to answer.
                return addChat(Conversation(Contact(u"g:grp"_s, u"Friends"_s, QString()), {}, 0, true,
                    Group(u"grp"_s, u"Friends"_s, { u"acct-me"_s }, { u"acct-me"_s }, 1, u"acct-me"_s, QString(),
                        m_photo)));
            },
            true, false },
        { "a pending request with a photo",
            [&]() -> Conversation& {
                peerPhoto(u"acct-3"_s, m_photo);
                // The pending request alone takes the actions away; the account and photo are
                // otherwise like those of the linked partner in the last case.
                state().placement().pendingRequests.insert(u"acct-3"_s);
                return person(u"c-3"_s, u"Ann Bell"_s, u"acct-3"_s);
            },
            true, false },
        { "the official account with a photo",
            [&]() -> Conversation& {
                peerPhoto(OfficialAccount::accountId(), m_photo);
                return person(u"c-official"_s, u"Velkani"_s, OfficialAccount::accountId());
            },
            true, false },
        { "a Focus collection", [&]() -> Conversation& { return person(u"f:reading"_s, u"Reading"_s, {}); }, false,
            false },
        { "a linked partner with a photo",
            [&]() -> Conversation& {
                peerPhoto(u"acct-4"_s, m_photo);
                return person(u"c-4"_s, u"Ann Bell"_s, u"acct-4"_s);
            },
            true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied, so the checks below do not hold a reference into the state.
        const Conversation chat = c.chat();
        const HandleAvatarView facts = handleAvatarFacts(state(), chat);
        EXPECT_EQ(facts.view.photoPath.has_value(), c.photo);
        EXPECT_EQ(facts.actions, c.actions);
        EXPECT_EQ(facts.view.label, state().contacts().contactDisplay(chat));
        EXPECT_EQ(facts.view.ring, accent);
        EXPECT_EQ(facts.view.group, chat.group().has_value());
        EXPECT_EQ(facts.view.focus, chat.contact().isFocus());

        // Taken just before opening, so the difference is what this one viewer sent: one notice
        // where actions are allowed, otherwise none.
        const size_t before = viewsSent();
        openHandleAvatar(find("page"), state(), chat, {});
        VELKANI_WAIT_TRUE(shown("profile-viewer") != nullptr);
        EXPECT_EQ(viewsSent() - before, c.actions ? 1u : 0u);
        EXPECT_EQ(shown("profile-viewer-reply") != nullptr, c.actions);
        // Initials stand in exactly where there is no photo, whether or not the chat has actions.
        EXPECT_EQ(shown("profile-viewer-initials") != nullptr, !c.photo);
        closeViewer();
    }

    // These checks reuse chats that the loop added, so they have to come after it.
    const HandleAvatarView official = handleAvatarFacts(state(), *state().loadedConversation(u"c-official"_s));
    EXPECT_TRUE(official.view.official);
    // A ring colour given by the caller replaces the theme's accent, which the loop saw when none
    // was given.
    const HandleAvatarView ringed = handleAvatarFacts(state(), *state().loadedConversation(u"c-1"_s), Qt::magenta);
    EXPECT_EQ(ringed.view.ring, QColor(Qt::magenta));
    EXPECT_EQ(ringed.view.initials, u"AB");
}

TEST_F(ProfilePicViewerTest, reply_to_photo_from_the_header_arms_the_photo_as_the_reply)
{
    peerPhoto(kAdaAccount, m_photo);
    person(kAda, u"Ada Lovelace"_s, kAdaAccount);
    load(kHeader);
    auto* controller = m_window->property("controller").value<ConversationController*>();

    tapShown("chat-header-avatar");
    VELKANI_WAIT_TRUE(shown("profile-viewer-reply") != nullptr);
    EXPECT_EQ(shown("profile-viewer-label")->property("text").toString(),
        state().contacts().contactDisplay(*state().loadedConversation(kAda)));
    tapShown("profile-viewer-reply");
    VELKANI_WAIT_TRUE(shown("profile-viewer") == nullptr);
    // This is the wire id of Ada's account, so the reply names the photo's owner and not a message
    // in the chat.
    EXPECT_EQ(controller->replyToId(), u"pfp:acct-ada");
    EXPECT_EQ(controller->takeReply(), ReplyRef::of(u"Profile photo"_s, u"pfp:acct-ada"_s));
}

TEST_F(ProfilePicViewerTest, a_quick_emoji_is_sent_as_a_reply_to_the_photo)
{
    peerPhoto(kAdaAccount, m_photo);
    person(kAda, u"Ada Lovelace"_s, kAdaAccount);
    load(kHeader);

    tapShown("chat-header-avatar");
    VELKANI_WAIT_TRUE(shown("profile-viewer-emoji-0") != nullptr);
    tapShown("profile-viewer-emoji-0");
    VELKANI_WAIT_TRUE(shown("profile-viewer") == nullptr);
    const QList<Message>& sent = state().loadedConversation(kAda)->messages();
    // Fatal, because last() must not be called on an empty list.
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent.last().text(), u"👍");
    // The sent message carries the same quote text and wire id that the reply button arms in the
    // test above.
    EXPECT_EQ(sent.last().replyToText(), u"Profile photo"_s);
    EXPECT_EQ(sent.last().replyToWire(), u"pfp:acct-ada"_s);
    EXPECT_EQ(noticeText(), u"Sent 👍");
}

TEST_F(ProfilePicViewerTest, a_partner_without_a_photo_shows_initials_and_closes_on_a_tap)
{
    person(kAda, u"Ada Lovelace"_s, kAdaAccount);
    load(kHeader);

    tapShown("chat-header-avatar");
    VELKANI_WAIT_TRUE(shown("profile-viewer-initials") != nullptr);
    EXPECT_EQ(shown("profile-viewer-reply"), nullptr);
    EXPECT_EQ(shown("profile-viewer-initials")->width(), 220);
    // Without a photo there is nothing to zoom, and a tap on the viewer itself closes it.
    tapShown("profile-viewer");
    VELKANI_WAIT_TRUE(shown("profile-viewer") == nullptr);
}

// Runs once for a linked partner and once for a group, since the viewer has reply actions for the
// first and none for the second.
TEST_F(ProfilePicViewerTest, a_double_tap_zooms_the_photo_and_keeps_the_viewer_while_one_tap_closes_it)
{
    peerPhoto(kAdaAccount, m_photo);
    const Conversation with = person(kAda, u"Ada Lovelace"_s, kAdaAccount);
    const Conversation without = addChat(Conversation(Contact(u"g:grp"_s, u"Friends"_s, QString()), {}, 0, true,
        Group(u"grp"_s, u"Friends"_s, { u"acct-me"_s }, { u"acct-me"_s }, 1, u"acct-me"_s, QString(), m_photo)));
    load(kPlainViewer);
    const int doubleTapTime = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    for (const Conversation& chat : { with, without }) {
        SCOPED_TRACE(chat.contact().id().toStdString());
        openHandleAvatar(find("page"), state(), chat, {});
        VELKANI_WAIT_TRUE(shown("profile-viewer-zoom") != nullptr);
        settle();
        // The middle of the 480 wide window, and a little above the middle of its height.
        const QPoint middle(240, 300);
        QTest::mouseDClick(m_window.get(), Qt::LeftButton, {}, middle);
        VELKANI_WAIT_TRUE(shown("profile-viewer-zoom")->property("zoomed").toBool());
        // A single tap may be acted on after the double tap time has run out, so a wrong close
        // would show up late. Waiting 100 ms longer than that gives it time to happen.
        QTest::qWait(doubleTapTime + 100);
        ASSERT_NE(shown("profile-viewer"), nullptr) << "a double tap is no tap to close";
        if (chat.contact().id() == kAda)
            test::saveScreenShots(m_window.get(), u"profile-viewer-zoomed"_s);

        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, middle);
        VELKANI_WAIT_TRUE(shown("profile-viewer") == nullptr);
        // Lets the double tap time pass, so that this click cannot pair with the first one of the
        // next round.
        QTest::qWait(doubleTapTime + 100);
    }
}

} // namespace
