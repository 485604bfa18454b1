// Contacts, requests, blocks and screenshot protection over real parts: the
// state joined to the local relay, the real encrypted database and the
// secure store in memory; what reaches a peer is read from what the session
// layer was given to seal.

#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/peers/peers_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <functional>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// The label is worked out from the contact, the set of renamed ids and the learned handles alone,
// so no state is set up here.
TEST(ContactDisplay, renamed_name_then_learned_handle_then_nickname)
{
    // Renamed contacts are known by contact id, learned handles by account id. c1 and c2 share
    // acct-1, so the same handle is at hand for both and only the name decides between them.
    const QSet<QString> renamed { u"c1"_s, u"c2"_s };
    const std::map<QString, QString> handles { { u"acct-1"_s, u"patty"_s }, { u"acct-4"_s, QString() } };
    struct Row {
        const char* name;
        Contact contact;
        QString label;
    };
    // A person's label starts with one colon and a group's with two. In the c3 row the handle
    // "patty" beats the nickname, as that contact was not renamed. An empty handle counts as none,
    // so c4 falls back to "Kim". With neither name nor handle the label is empty, without a lone
    // colon.
    const Row rows[] {
        { "group", Contact(u"g:g1"_s, u"Team"_s, QString()), u"::Team"_s },
        { "unnamed group", Contact(u"g:g2"_s, QString(), QString()), u"::Group"_s },
        { "renamed wins over a handle", Contact(u"c1"_s, u"Pat"_s, u"x"_s, false, u"acct-1"_s), u":Pat"_s },
        { "renamed without a name", Contact(u"c2"_s, QString(), u"x"_s, false, u"acct-1"_s), u":patty"_s },
        { "learned handle", Contact(u"c3"_s, u"abc123"_s, u"velkani:abc123"_s, false, u"acct-1"_s), u":patty"_s },
        { "empty learned handle", Contact(u"c4"_s, u"Kim"_s, u"kim"_s, false, u"acct-4"_s), u":Kim"_s },
        { "own handle field unused", Contact(u"c5"_s, u"abc123"_s, u"velkani:abc123"_s), u":abc123"_s },
        { "nothing", Contact(u"c6"_s, QString(), u"h"_s), QString() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ContactsFamily::displayLabel(row.contact, renamed, handles), row.label);
    }
}

// Adds contacts through the state and then looks at three places: the conversation list in memory,
// the rows of the database, and what was sealed for or reached the relay for an account.
class ContactsTest : public SendRoadTest {
protected:
    // A further account registered at the relay, unknown to this state.
    RelayPeer stranger() { return registerPeerAt(RelayApi(relay().mainUrl())); }

    // No value means the contact was added; otherwise the result is the sentence shown to the
    // user. Leaving out the account adds a contact that is only a label.
    std::optional<QString> add(const QString& nickname, std::optional<QString> account)
    {
        return await(state().peers().addContact(nickname, QString(), std::move(account)));
    }
    // The pointer goes into the state's own list, so it is good only until that list changes.
    // Contacts without an account never match.
    const Conversation* chatOf(const QString& account)
    {
        for (const Conversation& c : state().conversations()) {
            if (c.contact().accountId() == account)
                return &c;
        }
        return nullptr;
    }
    // Looks by contact id and not by account, so it also works for a chat without an account.
    bool listed(const QString& id)
    {
        const QList<Conversation>& list = state().conversations();
        return std::any_of(list.begin(), list.end(), [&](const Conversation& c) { return c.contact().id() == id; });
    }
    // Writes the chat's contact row, as a chat loaded from the store has one.
    void storeRow(const QString& id)
    {
        // The assertion returns from this helper only; the test that called it runs on.
        ASSERT_TRUE(await(state().messageStore().upsertContact(chat(id).contact(), Clock::instance().nowMs(), 0)));
    }
    // A message of mine as the send road leaves it.
    Message mine(const QString& id, const QString& text, MessageStatus status)
    {
        // The status is set by hand, so a test can leave a message at sending as if the app had
        // stopped before it went out.
        Message message(id, true, text, Clock::instance().nowMs());
        message.setStatus(status);
        return message;
    }
    // In the chat and in the store.
    void keep(const QString& chatId, const Message& message)
    {
        // Both copies are made so that the chat and its stored history agree, as they would after
        // a real send.
        chat(chatId).messages().append(message);
        EXPECT_TRUE(await(state().messageStore().insertMessage(chatId, message)));
    }
    // Waits until the relay holds all that was sealed for the account and
    // the devlist among it, so no send is left in flight.
    void greeted(const QString& account)
    {
        // The devlist is waited for first, because before anything is sealed both counts below are
        // zero and would already be equal.
        VELKANI_WAIT_EQ(controlsFor(account, "devlist").size(), 1u);
        VELKANI_WAIT_TRUE(relayItems(account).size()
            == static_cast<size_t>(std::count_if(
                m_sealed.begin(), m_sealed.end(), [&](const Sealed& sealed) { return sealed.to == account; })));
    }
    // The contact ids of the store's rows.
    QStringList storedIds()
    {
        // Sorted, so two results can be compared whatever order the store returns its rows in.
        QStringList ids;
        for (const Conversation& c : await(state().messageStore().loadConversations(false)))
            ids.append(c.contact().id());
        ids.sort();
        return ids;
    }
    // Keeps the order in which the texts were recorded, so a test can check the order of sending
    // too. An item without a text gives an empty string.
    QStringList textsTo(const QString& account) const
    {
        QStringList out;
        for (const Json& text : textsFor(account))
            out.append(qstr(text.value("text", std::string())));
        return out;
    }
};

TEST_F(ContactsTest, each_refused_add_gives_its_sentence_logs_once_and_stores_nothing)
{
    // This account already has a chat. The rows use it for the duplicate case and, with its last
    // character cut off, for the incomplete one.
    const QString valid = m_peer.id;
    // Each refusal is tied to its sentence and to the category and action of its log entry.
    struct Row {
        const char* name;
        QString nickname;
        std::optional<QString> account;
        QString sentence;
        QString cat;
        const char16_t* action;
    };
    // The reserved name comes without an account, so the name alone is enough to refuse it. The
    // ids of the own and the linked account have spaces round them and must still be recognised.
    const Row rows[] {
        { "reserved name", u"  Velkani Help "_s, std::nullopt, u"That name is reserved for official Velkani channels"_s,
            u"security"_s, u"confusable_rename_refused" },
        { "one character short", u"Ann"_s, valid.chopped(1),
            u"That Account ID looks incomplete. Copy the full ID from the other device (Settings \u2192 Account "
            u"\u2192 tap Your Account ID to copy)."_s,
            u"contact"_s, u"bad_id_blocked" },
        { "own account", u"Me"_s, u" "_s + me() + u" "_s,
            u"That\u2019s your own Account ID \u2014 paste the other device\u2019s ID."_s, u"contact"_s,
            u"self_blocked" },
        { "already linked", u"Pat again"_s, u"  "_s + valid, u"You already have a chat with this contact."_s,
            u"contact"_s, u"dup_blocked" },
    };
    // The list and the stored rows are noted before the loop and compared after it, so a row left
    // by any of the four refusals would show.
    const qsizetype before = state().conversations().size();
    const QStringList rowsBefore = storedIds();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Counted before the call, so the check is for exactly one new entry whatever was logged
        // earlier.
        const size_t logged = count(row.cat, row.action);
        EXPECT_EQ(add(row.nickname, row.account), row.sentence);
        EXPECT_EQ(count(row.cat, row.action), logged + 1);
    }
    EXPECT_EQ(state().conversations().size(), before);
    EXPECT_TRUE(state().collections().renamedContacts.isEmpty());
    // The setting was not even written as an empty list.
    EXPECT_EQ(stored(u"velkani.renamed_contacts"_s), std::nullopt);
    EXPECT_EQ(storedIds(), rowsBefore);
}

TEST_F(ContactsTest, a_linked_add_is_stored_trimmed_named_protected_by_default_and_greeted)
{
    // Set before the add, since a new contact takes its protection from the default in force at
    // that moment.
    await(state().contacts().setProtectAll(true));
    const RelayPeer tia = stranger();
    // Spaces and a tab round the pasted account and spaces round the name are all cut before
    // anything is stored.
    EXPECT_EQ(add(u" Tia "_s, u"  "_s + tia.id + u"\t"_s), std::nullopt);

    // A new chat goes to the front of the list.
    const Conversation& added = state().conversations().front();
    EXPECT_EQ(added.contact().accountId(), tia.id);
    EXPECT_TRUE(added.contact().id().startsWith(u'c'));
    EXPECT_EQ(added.contact().nickname(), u"Tia"_s);
    // The handle is made from the first six characters of the account id, as nothing better is
    // known yet.
    EXPECT_EQ(added.contact().handle(), u"velkani:"_s + tia.id.left(6));
    EXPECT_TRUE(state().hasContact(tia.id));
    EXPECT_EQ(state().contacts().contactDisplay(added), u":Tia"_s);
    EXPECT_TRUE(storedIds().contains(added.contact().id()));
    // A name typed while adding counts as the user's own choice, so the id goes into the renamed
    // list and the label keeps "Tia" even if a handle is learned later.
    EXPECT_EQ(stored(u"velkani.renamed_contacts"_s), qstr(Json::array({ added.contact().id().toStdString() }).dump()));
    EXPECT_EQ(count(u"contact"_s, u"added"), 1u);

    EXPECT_TRUE(state().contacts().isProtectedByMe(tia.id));
    // The peer has to be told that the chat is protected. The message goes out after the add has
    // returned, so it is waited for.
    VELKANI_WAIT_EQ(controlsFor(tia.id, "protect").size(), 1u);
    EXPECT_EQ(controlsFor(tia.id, "protect")[0]["ctl"]["on"], true);
    greeted(tia.id);
}

TEST_F(ContactsTest, nothing_of_the_user_goes_to_a_blocked_account_on_adding)
{
    const RelayPeer blocked = stranger();
    const RelayPeer open = stranger();
    // Blocked before the add, so the add itself has to notice the block. It still succeeds and
    // lists the contact; only the sending is held back.
    state().contacts().setBlocked(blocked.id, true);
    EXPECT_EQ(add(u"Blocked"_s, blocked.id), std::nullopt);
    EXPECT_EQ(add(u"Open"_s, open.id), std::nullopt);

    // The open account shows that greetings do go out. It was added second, so waiting for its
    // greeting also gives one for the blocked account time to appear.
    greeted(open.id);
    EXPECT_TRUE(controlsFor(blocked.id, "devlist").empty());
    // The devlist check looks at what was sealed; this one makes sure that nothing of any kind
    // lies at the relay.
    EXPECT_TRUE(relayItems(blocked.id).empty());
}

TEST_F(ContactsTest, a_new_contact_id_never_takes_one_a_chat_already_has)
{
    // The counter comes round to an id an earlier run gave out.
    const QString taken = u"c"_s + QString::number(state().ids().localCounter());
    // This chat already has the id that the counter would give next, so the add has to pass over
    // it. It is put in the list only, not in the store.
    state().conversations().append(Conversation(Contact(taken, u"Old"_s, u"old"_s, false, u"acct-old"_s), {}));
    EXPECT_EQ(add(u"Label only"_s, std::nullopt), std::nullopt);

    const Conversation& added = state().conversations().front();
    EXPECT_NE(added.contact().id(), taken);
    EXPECT_EQ(added.contact().nickname(), u"Label only"_s);
    // A fixed text stands in for the handle while there is no account to make one from.
    EXPECT_EQ(added.contact().handle(), u"new\u2026id"_s);
    EXPECT_EQ(added.contact().accountId(), std::nullopt);
    // The older chat is still found by its account and keeps its name, so it was not overwritten.
    EXPECT_EQ(chatOf(u"acct-old"_s)->contact().nickname(), u"Old"_s);
    EXPECT_EQ(count(u"contact"_s, u"added"), 0u) << "only linked adds are logged";
}

TEST_F(ContactsTest, a_store_holding_the_account_under_another_id_reloads_the_list_and_reports_the_chat)
{
    const RelayPeer ann = stranger();
    // Written straight to the store, so the state does not know of the row. The assertion after it
    // makes sure the list really lacks the account before the add.
    ASSERT_TRUE(await(state().messageStore().upsertContact(
        Contact(u"c777"_s, u"Ann"_s, u"ann"_s, false, ann.id), Clock::instance().nowMs(), 0)));
    ASSERT_EQ(chatOf(ann.id), nullptr);

    // The sentence is the same as for an ordinary duplicate, but here the account is found only in
    // the store. The list is then reloaded, so the chat the sentence speaks of can be seen.
    EXPECT_EQ(add(u"Annie"_s, ann.id), u"You already have a chat with this contact."_s);
    ASSERT_NE(chatOf(ann.id), nullptr);
    EXPECT_EQ(chatOf(ann.id)->contact().id(), u"c777"_s);
    // All ids are compared and not just c777, since the reload replaces the whole list and must
    // neither lose nor repeat a chat.
    QStringList listedIds;
    for (const Conversation& c : state().conversations())
        listedIds.append(c.contact().id());
    listedIds.sort();
    EXPECT_EQ(listedIds, storedIds()) << "the list is the store's";
    EXPECT_EQ(count(u"contact"_s, u"add_reconciled"), 1u);
    // "Annie" was refused, so the stored chat must not be marked as renamed by it.
    EXPECT_FALSE(state().collections().renamedContacts.contains(u"c777"_s));
}

TEST_F(ContactsTest, a_closed_store_refuses_the_add_and_leaves_the_list_as_it_was)
{
    const RelayPeer ann = stranger();
    // With the store closed the row cannot be written, and a contact that could not be saved must
    // not appear in the list either.
    await(state().messageStore().close());
    const QList<Conversation> before = state().conversations();

    EXPECT_EQ(add(u"Ann"_s, ann.id), u"Could not save this contact yet \u2014 please try again in a moment."_s);
    EXPECT_EQ(state().conversations().size(), before.size());
    EXPECT_EQ(chatOf(ann.id), nullptr);
    // Only the first six characters of the account go into the log.
    EXPECT_EQ(logged(u"error"_s, u"contact_add_unsaved"),
        std::vector<std::string> { R"({"acct":")" + ann.id.left(6).toStdString() + R"("})" });
    EXPECT_FALSE(state().contacts().isProtectedByMe(ann.id));
}

TEST_F(ContactsTest, an_adopted_label_only_contact_keeps_its_id_and_resends_its_unsent_texts_only)
{
    // The chat gets its contact row before its messages are stored, so the later check can find
    // the account in that row.
    storeRow(kUnlinkedChat);
    // Four of the six messages must not be sent again: a photo, one that already went out, a
    // deleted one and one of blanks only. Each has a single reason, so a failure points to the
    // rule that broke.
    Message photo = mine(u"m2003"_s, u"look"_s, MessageStatus::sending);
    photo.setMediaKind(MediaKind::image);
    Message sent = mine(u"m2002"_s, u"went"_s, MessageStatus::sent);
    sent.setWireId(u"w1-old"_s);
    Message gone = mine(u"m2004"_s, u"gone"_s, MessageStatus::sending);
    gone.setDeleted(true);
    // The two plain texts stand first and last with the others between them, so the resend has to
    // pick them out and still keep their order.
    keep(kUnlinkedChat, mine(u"m2001"_s, u"first"_s, MessageStatus::sending));
    keep(kUnlinkedChat, sent);
    keep(kUnlinkedChat, photo);
    keep(kUnlinkedChat, gone);
    keep(kUnlinkedChat, mine(u"m2005"_s, u"   "_s, MessageStatus::sending));
    keep(kUnlinkedChat, mine(u"m2006"_s, u"second"_s, MessageStatus::sending));
    const RelayPeer lee = stranger();
    const qsizetype chats = state().conversations().size();

    // Case and outer spaces are ignored in finding the label-only chat, and the name afterwards
    // reads "Lee", not the "lEE" typed here.
    EXPECT_EQ(add(u"  lEE "_s, lee.id), std::nullopt);
    EXPECT_EQ(state().conversations().size(), chats) << "no new chat";
    // The chat is looked up by its old id, so its history stays with it once it has an account.
    const Contact linked = chat(kUnlinkedChat).contact();
    EXPECT_EQ(linked.accountId(), lee.id);
    EXPECT_EQ(linked.nickname(), u"Lee"_s);
    EXPECT_EQ(linked.handle(), u"velkani:"_s + lee.id.left(6));
    EXPECT_TRUE(state().collections().renamedContacts.contains(kUnlinkedChat));
    EXPECT_EQ(count(u"contact"_s, u"adopted_label_only"), 1u);
    // Two of the six are counted: m2001 and m2006.
    EXPECT_EQ(logged(u"msg"_s, u"stranded_resent"), std::vector<std::string> { R"({"n":2})" });

    VELKANI_WAIT_EQ(textsTo(lee.id), (QStringList { u"first"_s, u"second"_s }));
    greeted(lee.id);
    // The photo is left out of the resend, though it was also still at sending.
    EXPECT_TRUE(mediaFor(lee.id).empty());
    QStringList left;
    for (const Message& m : storedIn(kUnlinkedChat))
        left.append(m.id());
    // The old rows of the two resent texts are gone, so the chat does not show them twice.
    EXPECT_FALSE(left.contains(u"m2001"_s));
    EXPECT_FALSE(left.contains(u"m2006"_s));
    for (const char16_t* kept : { u"m2002", u"m2003", u"m2004", u"m2005" })
        EXPECT_TRUE(left.contains(QString::fromUtf16(kept))) << QString::fromUtf16(kept).toStdString();
    // The link has to be in the stored row as well, or the chat would be without an account again
    // after a restart.
    bool rowLinked = false;
    for (const Conversation& c : await(state().messageStore().loadConversations(false)))
        rowLinked = rowLinked || (c.contact().id() == kUnlinkedChat && c.contact().accountId() == lee.id);
    EXPECT_TRUE(rowLinked);
}

TEST_F(ContactsTest, the_notes_chat_and_a_focus_collection_are_never_adopted)
{
    // Both names match a chat that has no account, which is just what adoption looks for. These
    // two are the user's own spaces and must not become a chat with somebody else.
    for (const QString& name : { u"notes"_s, u"Reading"_s }) {
        SCOPED_TRACE(name.toStdString());
        const RelayPeer someone = stranger();
        EXPECT_EQ(add(name, someone.id), std::nullopt);
        ASSERT_NE(chatOf(someone.id), nullptr);
        // An id starting with c shows that a new contact was made in place of an adoption.
        EXPECT_TRUE(chatOf(someone.id)->contact().id().startsWith(u'c'));
        greeted(someone.id);
    }
    // Neither of the two chats was given an account.
    EXPECT_EQ(chat(Contact::kSavedSelfId).contact().accountId(), std::nullopt);
    EXPECT_EQ(chat(kFocusChat).contact().accountId(), std::nullopt);
    EXPECT_EQ(count(u"contact"_s, u"adopted_label_only"), 0u);
}

TEST_F(ContactsTest, an_invite_keeps_its_token_whatever_the_outcome_and_teaches_its_handle)
{
    // The peer is already a contact, so the add is refused, but the token in the invite is still
    // taken over for sending to that account.
    EXPECT_EQ(await(state().peers().addContactFromInvite(VelkaniInvite { m_peer.id, u"pat"_s, u"tok-again"_s })),
        u"You already have a chat with this contact."_s);
    EXPECT_EQ(state().preAuthOutFor(m_peer.id), u"tok-again"_s);
    // The token is saved in the background, so the setting may not be there on the first look.
    VELKANI_WAIT_TRUE(stored(u"velkani.preauth"_s).value_or(QString()).contains(u"tok-again"_s));

    const RelayPeer tia = stranger();
    // The name passed beside the invite becomes the nickname, while the handle inside it is kept
    // apart as the learned handle of the account.
    EXPECT_EQ(await(state().peers().addContactFromInvite(VelkaniInvite { tia.id, u"tia_r"_s, u"tok-3"_s }, u"Tia"_s)),
        std::nullopt);
    ASSERT_NE(chatOf(tia.id), nullptr);
    EXPECT_EQ(chatOf(tia.id)->contact().nickname(), u"Tia"_s);
    EXPECT_EQ(state().preAuthOutFor(tia.id), u"tok-3"_s);
    EXPECT_EQ(state().collections().peerHandles.at(tia.id), u"tia_r"_s);
    // Accepting an invite is the user's own step, so the chat does not land among the requests.
    EXPECT_FALSE(state().isRequest(tia.id));
    greeted(tia.id);
}

TEST_F(ContactsTest, an_invite_for_an_account_the_relay_does_not_know_adds_no_row)
{
    // Well formed, and never registered at the relay: it has no keys for it (404).
    const QString madeUp = u"8f0e1d2c-3b4a-4c5d-8e6f-7a8b9c0d1e2f"_s;
    const qsizetype chats = state().conversations().size();
    // Noted first, so the check below counts the one refusal of this test.
    const size_t refused = count(u"contact"_s, u"unknown_blocked");
    const std::optional<QString> refusal
        = await(state().peers().addContactFromInvite(VelkaniInvite { madeUp, u"ghost"_s, {} }));
    // Stops the test here if the add went through, as the next line reads the sentence.
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(*refusal, u"No Velkani account has that ID. Check it with the other person and try again."_s);
    EXPECT_EQ(state().conversations().size(), chats);
    EXPECT_EQ(chatOf(madeUp), nullptr);
    EXPECT_FALSE(state().hasContact(madeUp));
    EXPECT_EQ(count(u"contact"_s, u"unknown_blocked"), refused + 1);
    EXPECT_EQ(state().collections().peerHandles.count(madeUp), 0u) << "no handle learned for a refused add";
    // The stored list has no row for it either.
    const QList<Conversation> stored = await(state().messageStore().loadConversations(false));
    // Looks for the account in the rows, since an id check would not tell whose row it is.
    EXPECT_TRUE(std::none_of(
        stored.begin(), stored.end(), [&](const Conversation& c) { return c.contact().accountId() == madeUp; }));

    // An account the relay knows is added as before.
    const RelayPeer known = stranger();
    // This invite has neither handle nor token, which shows that both are optional and that the
    // refusal above came from the unknown account.
    EXPECT_EQ(await(state().peers().addContactFromInvite(VelkaniInvite { known.id, std::nullopt, std::nullopt })),
        std::nullopt);
    EXPECT_NE(chatOf(known.id), nullptr);
}

TEST_F(ContactsTest, block_bits_and_full_blocks_replace_each_other_in_both_sets)
{
    const QString acct = m_other.id;
    // The stored form of one account's flags: a value of 7 gives an object with the account as key
    // and 7 as its value.
    const auto flagsText = [&](int f) { return qstr(Json { { acct.toStdString(), f } }.dump()); };
    // The expected state after one action. The steps build on each other, so their order is part
    // of the test and none can be moved or left out alone.
    struct Step {
        const char* name;
        std::function<void()> act;
        bool full;
        int flags;
        bool everything;
        bool audio;
        bool video;
        bool messages;
    };
    // Bit 1 stands for messages, 2 for audio and 4 for video. All three make 7, which counts as
    // blocking everything; taking 2 away leaves 5. A full block sets the bits to 0 and still
    // blocks each kind. Setting bit 2 then lifts the full block and leaves audio only, so messages
    // come through again.
    const Step steps[] {
        { "bits 1|2|4", [&] { state().contacts().setBlockFlag(acct, 1 | 2 | 4, true); }, false, 7, true, true, true,
            true },
        { "audio off", [&] { state().contacts().setBlockFlag(acct, 2, false); }, false, 5, false, false, true, true },
        { "full block drops the bits", [&] { state().contacts().setBlocked(acct, true); }, true, 0, true, true, true,
            true },
        { "messages off keeps the full block", [&] { state().contacts().setBlockFlag(acct, 1, false); }, true, 0, true,
            true, true, true },
        { "a bit on replaces the full block", [&] { state().contacts().setBlockFlag(acct, 2, true); }, false, 2, false,
            true, false, false },
        { "unblock leaves the bits", [&] { state().contacts().setBlocked(acct, false); }, false, 2, false, true, false,
            false },
        { "clear all", [&] { state().contacts().clearAllBlocks(acct); }, false, 0, false, false, false, false },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(state().isBlocked(acct), step.full);
        // The blocked accounts are held in two places, and each change has to reach both.
        EXPECT_EQ(state().collections().blocked, state().placement().blocked);
        EXPECT_EQ(state().flagsFor(acct), step.flags);
        EXPECT_EQ(state().contacts().blocksEverything(acct), step.everything);
        EXPECT_EQ(state().contacts().blocksAudio(acct), step.audio);
        EXPECT_EQ(state().contacts().blocksVideo(acct), step.video);
        EXPECT_EQ(state().blocksMessages(acct), step.messages);
        // The flags are saved after the call returns, so the setting is waited for. With no bits
        // left the account's entry goes and an empty object stays, not an entry of 0.
        VELKANI_WAIT_EQ(
            stored(u"velkani.block_flags"_s), std::optional<QString>(step.flags ? flagsText(step.flags) : u"{}"_s));
        VELKANI_WAIT_EQ(stored(u"velkani.blocked"_s),
            std::optional<QString>(step.full ? qstr(Json::array({ acct.toStdString() }).dump()) : u"[]"_s));
    }
    // The first entry has all three bits, so setting them together is logged once with 7 and not
    // bit by bit.
    EXPECT_EQ(logged(u"trust"_s, u"block_flags").front(), R"({"acct":")" + acct.left(6).toStdString() + R"(","f":7})");
}

TEST_F(ContactsTest, blocking_a_request_keeps_the_chat_and_deleting_one_removes_it)
{
    // Two requests are open, so handling one can be seen to leave the other alone.
    state().placement().pendingRequests = { m_peer.id, m_other.id };
    await(state().peers().blockRequest(chat(kTimedChat)));
    EXPECT_FALSE(state().isRequest(m_other.id));
    EXPECT_TRUE(state().isBlocked(m_other.id));
    EXPECT_TRUE(listed(kTimedChat));
    // Only the blocked account left the stored requests; the other one is still waiting.
    EXPECT_EQ(stored(u"velkani.requests"_s), qstr(Json::array({ m_peer.id.toStdString() }).dump()));
    EXPECT_EQ(count(u"trust"_s, u"request_blocked"), 1u);

    // Gives the chat a stored row, so the deletion works on a chat as it would be after loading.
    storeRow(kPeerChat);
    await(state().peers().deleteRequest(chat(kPeerChat)));
    EXPECT_FALSE(state().isRequest(m_peer.id));
    EXPECT_FALSE(listed(kPeerChat));
    // Deleting a request is not a block, so the account can write again.
    EXPECT_FALSE(state().isBlocked(m_peer.id));
    EXPECT_EQ(stored(u"velkani.requests"_s), u"[]"_s);
    EXPECT_EQ(count(u"trust"_s, u"request_deleted"), 1u);
}

TEST_F(ContactsTest, protecting_all_chats_skips_chats_set_by_hand_and_groups)
{
    // Turning it off by hand is remembered as a choice of its own, even though the chat was not
    // protected before. That mark is what the default must respect below.
    state().contacts().setProtectByHand(chat(kPeerChat), false);
    EXPECT_EQ(stored(u"velkani.protect_overridden"_s), qstr(Json::array({ m_peer.id.toStdString() }).dump()));
    await(state().contacts().setProtectAll(true));

    EXPECT_EQ(stored(u"velkani.protect_default"_s), u"1"_s);
    EXPECT_FALSE(state().contacts().isProtectedByMe(m_peer.id));
    EXPECT_TRUE(state().contacts().isProtectedByMe(m_other.id));
    VELKANI_WAIT_EQ(controlsFor(m_other.id, "protect").size(), 1u);
    EXPECT_EQ(controlsFor(m_other.id, "protect")[0]["ctl"]["on"], true);
    // The single message is the one from the choice by hand. The assertion also guards the index
    // on the next line.
    ASSERT_EQ(controlsFor(m_peer.id, "protect").size(), 1u) << "only the hand-set off";
    EXPECT_EQ(controlsFor(m_peer.id, "protect")[0]["ctl"]["on"], false);
    EXPECT_EQ(logged(u"trust"_s, u"protect_all_on"), std::vector<std::string> { R"({"n":7})" });
    // The hand-set account is missing from the saved list as well.
    VELKANI_WAIT_EQ(stored(u"velkani.protected_me"_s), qstr(Json::array({ m_other.id.toStdString() }).dump()));

    await(state().contacts().setProtectAll(false));
    EXPECT_FALSE(state().contacts().isProtectedByMe(m_other.id));
    // The first message told the peer it was on, the second tells it off. The hand-set chat stays
    // at one, so it is skipped in both directions.
    VELKANI_WAIT_EQ(controlsFor(m_other.id, "protect").size(), 2u);
    EXPECT_EQ(controlsFor(m_peer.id, "protect").size(), 1u);
}

TEST_F(ContactsTest, renaming_refuses_the_reserved_word_but_for_the_official_account)
{
    const QString official = u"c-official"_s;
    // This chat carries the official account id, which is what lifts the ban on the reserved word;
    // its name plays no part.
    state().conversations().append(
        Conversation(Contact(official, u"News"_s, u"news"_s, false, OfficialAccount::accountId()), {}));
    // The renamed chat needs a stored row, as the last check reads the new name from the store.
    storeRow(kPeerChat);
    struct Row {
        const char* name;
        QString chat;
        QString newName;
        std::optional<QString> sentence;
        QString nickname;
    };
    // The rows run in order on the same chats: the refused and the blank name must leave "Pat" in
    // place before the fourth row changes it to "Patty". The word is found in any case and at any
    // position, as in "my VELKANI notes".
    const Row rows[] {
        { "reserved for a person", kPeerChat, u"Velkani Support"_s,
            u"\"Velkani\" is reserved for the official account, so it cannot be part of a contact name. Please "
            u"choose another name."_s,
            u"Pat"_s },
        { "reserved for a Focus", kFocusChat, u"my VELKANI notes"_s,
            u"\"Velkani\" is reserved for the official account, so it cannot be part of a Focus name. Please "
            u"choose another name."_s,
            u"Reading"_s },
        { "blank does nothing", kPeerChat, u"   "_s, std::nullopt, u"Pat"_s },
        { "a person", kPeerChat, u"  Patty "_s, std::nullopt, u"Patty"_s },
        { "the official account may", official, u"Velkani News"_s, std::nullopt, u"Velkani News"_s },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No sentence comes back for a blank name either, so the nickname on the next line is what
        // tells doing nothing from a rename.
        EXPECT_EQ(await(state().peers().renameContact(chat(row.chat), row.newName)), row.sentence);
        EXPECT_EQ(chat(row.chat).contact().nickname(), row.nickname);
    }
    EXPECT_EQ(count(u"security"_s, u"confusable_rename_refused"), 2u);
    // Patty and the official account are counted; the blank name is not logged as a rename.
    EXPECT_EQ(count(u"contact"_s, u"renamed"), 2u);
    EXPECT_TRUE(state().collections().renamedContacts.contains(kPeerChat));
    EXPECT_FALSE(state().collections().renamedContacts.contains(kFocusChat));
    // The new name has to be in the store too, not only in the list.
    bool storedRename = false;
    for (const Conversation& c : await(state().messageStore().loadConversations(false)))
        storedRename = storedRename || (c.contact().id() == kPeerChat && c.contact().nickname() == u"Patty"_s);
    EXPECT_TRUE(storedRename);
}

} // namespace
} // namespace velkani::test
