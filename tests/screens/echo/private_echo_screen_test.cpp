// The private Echo screen in a real window over the app's state: the
// Conductor mark as each device sees it, the roots newest first with a
// Reverb whose parent is missing left out of them but counted, the faces of
// a closed Echo, the two Fade warnings, the empty state, and a post's reply
// thread with its read-only line once the Echo closes.

#include "app/models/conversation.h"
#include "app/screens/echo/echo_profile.h"
#include "app/screens/echo/echo_thread_sheet.h"
#include "app/screens/echo/private_echo_screen.h"
#include "app/screens/echo/private_echo_view.h"
#include "app/state/prefs/prefs_family.h"
#include "tests/screens/screen_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The id of the conversation that addEcho() adds. The QML in open() repeats it as a literal, so
// the two have to be changed together.
const QString kChat = u"g:night"_s;

// Builds a message whose wire id is `wire`, the id that replies name as their parent. For the
// user's own posts `sender` is ignored and no sender or Echo tag is set; posts of others carry
// both.
Message post(const QString& wire, const QString& sender, bool mine, qint64 t,
    std::optional<QString> parent = std::nullopt, const QString& text = u"hello"_s)
{
    Message message(u"m-"_s + wire, mine, text, t);
    message.setWireId(wire);
    if (!mine)
        message.setSenderId(sender);
    message.setParentWire(std::move(parent));
    message.setEchoTag(mine ? std::nullopt : std::optional<QString>(u"TAGS1"_s));
    return message;
}

class PrivateEchoScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        // The account has to be one of the members that addEcho() lists, as the Conductor's role
        // and the right to post are worked out for this id.
        state().update([](AppStateValues& v) { v.accountId = u"me"_s; });
    }

    // An Echo whose admins are `admins`, with `messages`.
    void addEcho(QStringList admins, QList<Message> messages, bool ended = false, bool cascaded = false,
        const QString& description = {})
    {
        // The order of `admins` matters: the first one is the Conductor, and only with an empty
        // list does the creator, boss, take that place. `cascaded` is expressed by naming the
        // group g2 in the Echo's own data.
        const Group group(u"night"_s, u"Night owls"_s, { u"boss"_s, u"me"_s, u"carol"_s, u"dan"_s }, admins, 2,
            u"boss"_s, description, std::nullopt, ended, {}, 0,
            EchoMeta(u"night_owls"_s, u"key-1"_s, {}, cascaded ? std::optional<QString>(u"g2"_s) : std::nullopt));
        addChat(Conversation(Contact(kChat, u"Night owls"_s, QString()), std::move(messages), 0, true, group));
    }
    // Loads the real screen over kChat and hands out the controller it made. Call addEcho() first,
    // so that the conversation is there when the screen looks for it.
    PrivateEchoScreenController& open()
    {
        load(R"(
            import QtQuick
            import QtQuick.Controls.Basic
            import Velkani.Screens
            Window {
                width: 700; height: 800
                EchoScreen { objectName: "shown"; anchors.fill: parent; contactId: "g:night" }
            })");
        return *find<QQuickItem>("shown")->property("controller").value<PrivateEchoScreenController*>();
    }
    // Takes one field out of each row as text, so numbers compare as "0" or "1". A missing key
    // gives an empty string and shows up as a mismatch.
    static QStringList column(const QVariantList& rows, const QString& key)
    {
        QStringList out;
        for (const QVariant& row : rows)
            out.append(row.toMap().value(key).toString());
        return out;
    }
    // Dereferences the loaded conversation without a check, so it may be called only after
    // addEcho(). It looks the conversation up on each call and so shows the present messages and
    // group.
    const Conversation& chat() { return *state().loadedConversation(kChat); }
    template <typename T> T* first() const
    {
        const QList<T*> found = m_window->findChildren<T*>();
        return found.isEmpty() ? nullptr : found.front();
    }
};

TEST_F(PrivateEchoScreenTest, an_admin_who_is_not_the_first_sees_the_mark_on_their_own_posts_only_here)
{
    // boss is the first admin, me and carol are further admins and dan is a plain member; each has
    // written one post.
    addEcho({ u"boss"_s, u"me"_s, u"carol"_s },
        { post(u"w1"_s, u"me"_s, true, 1000), post(u"w2"_s, u"boss"_s, false, 2000),
            post(u"w3"_s, u"carol"_s, false, 3000), post(u"w4"_s, u"dan"_s, false, 4000) });
    std::map<QString, bool> marked;
    for (const ThreadNode& node : privateThreadNodes(chat(), u"me"_s, u"MINE1"_s))
        marked[node.id] = node.conductor;
    // w2 is marked as the first admin's and w1 as the user's own while being an admin. carol is an
    // admin too, yet from this device her post looks like any member's.
    EXPECT_EQ(marked,
        (std::map<QString, bool> { { u"w1"_s, true }, { u"w2"_s, true }, { u"w3"_s, false }, { u"w4"_s, false } }));
    // On Carol's device her own posts carry it, mine do not.
    Conversation theirs = chat();
    // Rebuilds the conversation as carol's device holds it: w3 becomes her own and the rest come
    // from others. My post w1 has no sender stored, so it falls back to "me".
    for (Message& message : theirs.messages()) {
        const bool hers = message.wireId() == u"w3"_s;
        message = post(*message.wireId(), hers ? u"carol"_s : message.senderId().value_or(u"me"_s), hers, message.t());
    }
    // The mark on w2 stays, since the first admin is the same on both devices, while the one for
    // own posts moves from w1 to w3.
    for (const ThreadNode& node : privateThreadNodes(theirs, u"carol"_s, u"HERS1"_s))
        EXPECT_EQ(node.conductor, node.id == u"w2"_s || node.id == u"w3"_s) << node.id.toStdString();
    // The creator conducts an Echo without admins.
    EXPECT_EQ(privateConductorOf(Group(u"x"_s, u"x"_s, { u"boss"_s }, {}, 1, u"boss"_s)), u"boss"_s);
}

TEST_F(PrivateEchoScreenTest, roots_come_newest_first_and_a_reverb_without_its_parent_still_counts)
{
    const qint64 now = Clock::instance().nowMs();
    // w1 is two days old, outside the last day, and carries two 🔊 and one 👍. Only the 🔊 count as
    // Amplify, hence the label 2, and the card reads as amplified because one of them is from me.
    Message amplified = post(u"w1"_s, u"boss"_s, false, now - 2 * 86'400'000);
    amplified.reactionsBy().insert(u"me"_s, u"🔊"_s);
    amplified.reactionsBy().insert(u"dan"_s, u"🔊"_s);
    amplified.reactionsBy().insert(u"carol"_s, u"👍"_s);
    // w3 answers w1, while w4 answers a post that isn't in the conversation. w4 gets no card and
    // adds nothing to the Reverbs of w1.
    addEcho({ u"boss"_s },
        { amplified, post(u"w2"_s, u"dan"_s, false, now - 1000), post(u"w3"_s, u"dan"_s, false, now - 500, u"w1"_s),
            post(u"w4"_s, u"dan"_s, false, now - 400, u"gone"_s) });
    PrivateEchoScreenController& screen = open();
    EXPECT_EQ(column(screen.cards(), u"id"_s), (QStringList { u"w2"_s, u"w1"_s }));
    const QVariantMap first = screen.cards()[1].toMap();
    EXPECT_EQ(first[u"ampLabel"_s], u"2"_s);
    EXPECT_TRUE(first[u"amplified"_s].toBool());
    EXPECT_EQ(first[u"reverbLabel"_s], u"1"_s);
    // The Echo's totals do count w4: two 🔊, the roots w1 and w2, the Reverbs w3 and w4, and three
    // posts within the last day, all but w1.
    EXPECT_EQ(privateEchoStats(chat(), now), (PrivateEchoStats { 2, 2, 2, 3 }));
}

TEST_F(PrivateEchoScreenTest, a_closed_echo_has_no_composer_no_key_and_only_about_and_fade)
{
    // The user is the only admin and so the Conductor; even so, the closed Echo leaves out the
    // entries for the key, rotating and closing.
    addEcho({ u"me"_s }, { post(u"w1"_s, u"dan"_s, false, 1000) }, true);
    PrivateEchoScreenController& screen = open();
    EXPECT_FALSE(screen.canPost());
    EXPECT_EQ(column(screen.menu(), u"label"_s), (QStringList { u"About this Echo"_s, u"Fade"_s }));
    EXPECT_EQ(screen.readOnlyLine(), u"This Echo is closed — read-only now."_s);
    // Lets the window come to rest before items are looked up, as the two checks for a missing
    // item would otherwise pass too early.
    settle();
    EXPECT_EQ(visibleNamed(u"private-echo-composer"_s), nullptr);
    EXPECT_EQ(visibleNamed(u"private-echo-key"_s), nullptr);
    EXPECT_NE(visibleNamed(u"private-echo-read-only"_s), nullptr);
}

TEST_F(PrivateEchoScreenTest, the_conductor_of_an_open_echo_gets_every_entry_and_a_left_member_reads_only)
{
    // As the only admin the user is the Conductor, and with no messages the screen shows its empty
    // state.
    addEcho({ u"me"_s }, {});
    PrivateEchoScreenController& screen = open();
    EXPECT_TRUE(screen.canPost());
    EXPECT_EQ(
        column(screen.menu(), u"value"_s), (QStringList { u"about"_s, u"key"_s, u"rotate"_s, u"close"_s, u"fade"_s }));
    // The empty state: no description reads as quiet, with the Conductor's hint.
    EXPECT_EQ(screen.emptyTitle(), u"Quiet so far."_s);
    EXPECT_EQ(screen.emptyLine(), u"Share the Acoustic Key so people can attune, then send the first Resonance."_s);
    settle();
    EXPECT_NE(visibleNamed(u"private-echo-composer"_s), nullptr);
    EXPECT_NE(visibleNamed(u"private-echo-key"_s), nullptr);
    // Blanks are not sent.
    screen.send(u"   "_s);
    EXPECT_TRUE(chat().messages().isEmpty());
    // A flagged text is asked about first: Edit keeps it unsent, Send anyway sends it.
    await(state().prefs().setSafetyNudge(true));
    // Capitals and a digit in place of a letter don't hide the word from the check.
    const QString flagged = u"you are a B1TCH"_s;
    screen.send(flagged);
    tapShown("nudge-edit");
    // Runs what the answer to the dialog has queued, so that a message sent by mistake would be
    // there to be seen.
    QCoreApplication::processEvents();
    EXPECT_TRUE(chat().messages().isEmpty());
    screen.send(flagged);
    tapShown("nudge-send");
    // Sending ends some time after the tap, so the message is waited for. Its text has to arrive
    // just as it was typed.
    VELKANI_WAIT_EQ(chat().messages().size(), 1);
    EXPECT_EQ(chat().messages().front().text(), flagged);

    Group left = *chat().group();
    // Puts in a group whose only member is boss, so the user has left an Echo that is still open.
    // This is why the line speaks of being attuned and not of a closed Echo.
    state().loadedConversation(kChat)->group() = Group(left.id(), left.name(), { u"boss"_s }, { u"boss"_s }, 3,
        u"boss"_s, u"For night people"_s, std::nullopt, false, {}, 0, left.echo());
    state().update([](AppStateValues&) {});
    EXPECT_FALSE(screen.canPost());
    EXPECT_EQ(screen.readOnlyLine(), u"You are no longer attuned."_s);
    // The description now takes the place of the quiet title, and the hint about the Acoustic Key
    // is gone because the user is no longer the Conductor.
    EXPECT_EQ(screen.emptyTitle(), u"For night people"_s);
    EXPECT_EQ(screen.emptyLine(), u"The first Resonance will appear here."_s);
}

TEST_F(PrivateEchoScreenTest, fading_warns_with_the_second_text_when_a_cascade_attuned_the_user)
{
    struct Case {
        bool cascaded;
        QString body;
    };
    const Case cases[] = {
        { false,
            u"Your device stops receiving it. The other members’ devices update their member list; the Echo itself "
            u"shows nothing. You can attune again with the key."_s },
        { true,
            u"Your device stops receiving it and the group that attuned you cannot pull you back in. The other "
            u"members’ devices update their member list; the Echo itself shows nothing."_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cascaded);
        // Both cases use the same chat id, so the Echo of the case before is taken out first.
        state().conversations().clear();
        addEcho({ u"boss"_s }, {}, false, c.cascaded);
        PrivateEchoScreenController& screen = open();
        screen.chooseMenu(u"fade"_s);
        VELKANI_WAIT_TRUE(visibleNamed(u"dialog-body"_s) != nullptr);
        QQuickItem* body = visibleNamed(u"dialog-body"_s);
        // The text is read from the item's `english` property if it has one, and from its plain
        // `text` if not.
        const QString shown = body->property("english").isValid() ? body->property("english").toString()
                                                                  : body->property("text").toString();
        EXPECT_EQ(shown, c.body);
        // The wording function is checked on its own too, so a failure tells whether the text or
        // the dialog's choice of it is wrong.
        EXPECT_EQ(privateFadeBody(c.cascaded), c.body);
    }
}

TEST_F(PrivateEchoScreenTest, a_post_opens_its_thread_which_reads_only_once_the_echo_closes)
{
    Message amplified = post(u"w2"_s, u"dan"_s, false, 2000, u"w1"_s, u"me too"_s);
    amplified.reactionsBy().insert(u"me"_s, u"🔊"_s);
    // w2 answers w1 and w3 answers w2, which makes a thread two levels deep; w4 is a root of its
    // own and has to stay out of it.
    addEcho({ u"boss"_s },
        { post(u"w1"_s, u"boss"_s, false, 1000, std::nullopt, u"first light"_s), amplified,
            post(u"w3"_s, u"carol"_s, false, 3000, u"w2"_s, u"and me"_s), post(u"w4"_s, u"dan"_s, false, 4000) });
    PrivateEchoScreenController& screen = open();
    screen.openThread(u"w1"_s);
    // The sheet opens after the call returns, so its controller is waited for and then found by
    // type.
    VELKANI_WAIT_TRUE(first<EchoThreadController>() != nullptr);
    EchoThreadController& thread = *first<EchoThreadController>();
    VELKANI_WAIT_EQ(thread.header(), u":::night_owls · 2 Reverbs"_s);
    EXPECT_EQ(column(thread.rows(), u"id"_s), (QStringList { u"w1"_s, u"w2"_s, u"w3"_s }));
    // The root and its direct replies are both at depth 0; only a reply to a reply, here w3, is
    // indented.
    EXPECT_EQ(column(thread.rows(), u"depth"_s), (QStringList { u"0"_s, u"0"_s, u"1"_s }));
    EXPECT_EQ(thread.rows()[1].toMap().value(u"ampLabel"_s), u"1"_s);
    EXPECT_TRUE(thread.rows()[1].toMap().value(u"amplified"_s).toBool());
    EXPECT_TRUE(thread.rows()[0].toMap().value(u"conductor"_s).toBool()) << "the first admin's post";
    EXPECT_FALSE(thread.readOnly());
    VELKANI_WAIT_TRUE(visibleNamed(u"thread-field"_s) != nullptr);

    // A Reverb to a reply answers that reply, and its row joins the sheet.
    thread.replyTo(u"w3"_s);
    EXPECT_EQ(thread.replyTag(), u"TAGS1"_s);
    // The blanks around the text are cut off, which is why the search below looks for the bare
    // words.
    thread.send(u"  night again "_s);
    // Searches afresh on each call, since the list of messages grows and a pointer kept from
    // before might no longer be valid.
    const auto sent = [&]() -> const Message* {
        for (const Message& message : chat().messages())
            if (message.text() == u"night again")
                return &message;
        return nullptr;
    };
    VELKANI_WAIT_TRUE(sent() != nullptr);
    EXPECT_TRUE(sent()->mine());
    EXPECT_EQ(sent()->parentWire(), std::optional<QString>(u"w3"_s));
    // The new reply hangs on w3, two levels below w1, and still raises the thread's count from 2
    // to 3.
    VELKANI_WAIT_EQ(thread.header(), u":::night_owls · 3 Reverbs"_s);
    EXPECT_EQ(thread.replyTag(), QString()) << "the target clears once posted";

    // The Conductor closes it: the open sheet turns read-only.
    Group ended = *chat().group();
    // The group is rebuilt from its own values with only the ended flag turned on, so the change
    // to read-only can have no other cause.
    state().loadedConversation(kChat)->group() = Group(ended.id(), ended.name(), ended.members(), ended.admins(), 3,
        ended.createdBy(), ended.description(), std::nullopt, true, {}, 0, ended.echo());
    // The group was replaced in place and not inside update(), so an empty update follows to let
    // the open sheet take notice.
    state().update([](AppStateValues&) {});
    VELKANI_WAIT_TRUE(thread.readOnly());
    EXPECT_EQ(thread.readOnlyLine(), u"This Echo is closed — read-only now."_s);
    EXPECT_FALSE(thread.rows()[0].toMap().value(u"canReverb"_s).toBool());
    VELKANI_WAIT_TRUE(visibleNamed(u"thread-field"_s) == nullptr);
    EXPECT_EQ(
        visibleNamed(u"thread-read-only"_s)->property("english").toString(), u"This Echo is closed — read-only now."_s);
}

TEST_F(PrivateEchoScreenTest, the_profile_tells_the_age_of_the_echo_by_its_first_message)
{
    const qint64 now = Clock::instance().nowMs();
    constexpr qint64 kMinute = 60'000;
    constexpr qint64 kDay = 86'400'000;
    struct Case {
        std::optional<qint64> ago;
        QString started;
    };
    // The unit grows with the age: 29 days are still told in days, 30 make one month and 400 one
    // year. Without messages there is nothing to measure from and a dash is shown.
    const Case cases[] = {
        { 20 * kMinute, u"today"_s },
        { 5 * 60 * kMinute, u"5 h ago"_s },
        { 29 * kDay, u"29 d ago"_s },
        { 30 * kDay, u"1 mo ago"_s },
        { 400 * kDay, u"1 y ago"_s },
        { std::nullopt, u"\u2014"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.started.toStdString());
        state().conversations().clear();
        QList<Message> messages;
        // The second message is always a second old. If the age were taken from the latest
        // message, every case with messages would read "today".
        if (c.ago)
            messages = { post(u"w1"_s, u"dan"_s, false, now - *c.ago), post(u"w2"_s, u"dan"_s, false, now - 1000) };
        addEcho({ u"me"_s }, messages);
        // The controller is used without a window; giving it the conversation id is enough for it
        // to find the Echo.
        EchoProfileController profile;
        profile.setConvoId(kChat);
        ASSERT_TRUE(profile.found());
        EXPECT_EQ(profile.fact(u"started"_s), c.started);
        // The fact about the last message has a text even in the case without messages.
        EXPECT_EQ(profile.fact(u"last"_s).isEmpty(), false);
        EXPECT_EQ(profile.handle(), u":::night_owls"_s);
        EXPECT_TRUE(profile.canShareKey());
        EXPECT_EQ(profile.role(), u"Conductor"_s);
        EXPECT_EQ(profile.counts().size(), 5);
    }
}

} // namespace
} // namespace velkani::test
