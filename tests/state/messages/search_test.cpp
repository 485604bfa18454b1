// The screens' read side over a real encrypted database: searching one
// chat (literal LIKE terms, labels), labels and their vocabulary, older
// pages, the Data tab's indexes, and the mention candidates of a chat.

#include "app/data/message_store.h"
#include "app/state/chats/chats_family.h"
#include "app/state/messages/mention_candidates.h"
#include "app/state/messages/messages_family.h"
#include "tests/state/database_hold.h"
#include "tests/state/store_fixture.h"

#include <map>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Shared starting time for the messages text() builds, in milliseconds; each message adds n
// seconds to it.
constexpr qint64 kBase = 1767225600000;

Message text(int n, const QString& body)
{
    // Even n are the user's own messages and odd n the peer's. A larger n is also a later message,
    // so text(8) is seven seconds newer than text(1); the newest-first results expected below rest
    // on that.
    return Message(u"m%1"_s.arg(n), n % 2 == 0, body, kBase + n * 1000);
}

Conversation chat(const QString& id, QList<Message> messages, bool demo = false)
{
    // The account id is derived from the chat id, so c1 belongs to acct-c1. The mention test looks
    // its peer's handle up under exactly that key.
    return Conversation(Contact(id, u"Ana"_s, u"ana"_s, false, u"acct-"_s + id, demo), std::move(messages));
}

// `n` plain messages m1000... one second apart.
QList<Message> history(int n)
{
    QList<Message> messages;
    // Ids count up with time: history(160) runs from m1000, the oldest, to m1159, the newest.
    for (int i = 0; i < n; ++i)
        messages.append(text(1000 + i, u"hello %1"_s.arg(i)));
    return messages;
}

QStringList idsOf(const QList<Message>& messages)
{
    QStringList ids;
    for (const Message& m : messages)
        ids.append(m.id());
    return ids;
}

class SearchTest : public test::StoreTest {
protected:
    // A state whose store holds `chats`, opened afresh so they load as at boot.
    AppState& booted(QList<Conversation> chats)
    {
        // The chats are seeded through one state and then read through another. Since restart()
        // comes between them, what a test sees was loaded from the database and is not left over
        // in memory. The phrase has to be in place before the first initStore().
        putPhrase();
        test::await(state().initStore());
        test::await(state().messageStore().seedAll(std::move(chats)));
        AppState& s = restart();
        test::await(s.initStore());
        return s;
    }

    // The lookup is dereferenced without a check, so the id must belong to a chat the current
    // state has loaded. After a restart() it answers from the new state.
    Conversation& loaded(const QString& id) { return *state().loadedConversation(id); }
};

TEST_F(SearchTest, chat_search_matches_terms_literally_and_narrows_a_label_ignoring_case)
{
    // The texts come in pairs that only a literal match keeps apart. As a LIKE pattern, 50% would
    // find "500 off" as well as "50% off", and a_b would find "axb" too. List index i holds
    // message m(i+1).
    QList<Message> messages { text(1, u"50% off"_s), text(2, u"500 off"_s), text(3, u"a_b"_s), text(4, u"axb"_s),
        text(5, u"Trip to ROME"_s), text(6, u"work notes"_s), text(7, QString()), text(8, u"rome again"_s) };
    // m7 has no text, so a search for rome can find it only by its file name, and only when case
    // is ignored.
    messages[6].setMediaName(u"Rome.pdf"_s);
    // Indexes 4, 5 and 6 are m5, m6 and m7. m8 also says rome but has no label, so the labelled
    // search has to leave it out.
    for (int i : { 4, 5, 6 })
        messages[i].labels() = { u"trip"_s };
    // c2 holds a 50% of its own, which would turn up in the first row if the search were not bound
    // to c1.
    booted({ chat(u"c1"_s, messages), chat(u"c2"_s, { text(9, u"50% more"_s) }) });
    const Conversation c1 = loaded(u"c1"_s);

    struct Row {
        const char* name;
        QString query;
        std::optional<QString> label;
        QStringList expected;
    };
    // The query " a_b " has blanks round it that m3's text lacks, so it matches only if the term
    // is trimmed. A label of std::nullopt means no label filter, and then a blank query gives an
    // empty result; with a label, the empty query lists everything that carries it.
    const Row rows[] = {
        { "percent is literal", u"50%"_s, std::nullopt, { u"m1"_s } },
        { "underscore is literal", u" a_b "_s, std::nullopt, { u"m3"_s } },
        { "blank without label", u"   "_s, std::nullopt, {} },
        { "label alone, newest first", QString(), u"trip"_s, { u"m7"_s, u"m6"_s, u"m5"_s } },
        { "label narrowed by text or file name", u"rome"_s, u"trip"_s, { u"m7"_s, u"m5"_s } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(idsOf(test::await(state().messages().searchChat(c1, row.query, row.label))), row.expected);
    }
    // Five searches give four records, with n as the number of hits: 1, 1, 3 and 2. The record
    // holds counts and flags but not the words searched for.
    EXPECT_EQ(logged(u"msg"_s, u"search"),
        (std::vector<std::string> { R"({"n":1,"starred":false,"label":false})",
            R"({"n":1,"starred":false,"label":false})", R"({"n":3,"starred":false,"label":true})",
            R"({"n":2,"starred":false,"label":true})" }))
        << "a blank query without a label searches nothing and logs nothing";
}

TEST_F(SearchTest, labels_are_normalised_stored_and_their_last_use_leaves_the_vocabulary)
{
    QList<Message> messages { text(1, u"one"_s), text(2, u"two"_s), text(3, u"secret"_s) };
    // m2 keeps this label to the end of the test, so the vocabulary never becomes empty and a
    // label wrongly dropped from it would show.
    messages[1].labels() = { u"keep"_s };
    messages[2].setViewOnce(true);
    AppState& s = booted({ chat(u"c1"_s, messages) });
    EXPECT_EQ(s.messages().labelVocabSorted(), QStringList { u"keep"_s })
        << "the vocabulary is read when the store opens";
    const Conversation c1 = loaded(u"c1"_s);

    // Thirty letters, of which a stored label keeps the first 24 in lower case:
    // abcdefghijabcdefghijabcd.
    const QString thirty = u"Abcdefghij"_s.repeated(3);
    // Four inputs become two labels. The first two both turn into "work trip" once case is folded
    // and each run of blanks or tabs is one space, the long one is cut, and the last is only
    // blanks and is dropped.
    EXPECT_TRUE(test::await(s.messages().setMessageLabels(
        c1, c1.messages()[0], { u"  Work   Trip  "_s, u"WORK\ttrip"_s, thirty, u"   "_s })));
    const QStringList expected { u"work trip"_s, thirty.toLower().left(24) };
    // c1 is a copy taken before the change, so the outcome is read from the loaded chat again.
    EXPECT_EQ(loaded(u"c1"_s).messages()[0].labels(), expected);
    // The vocabulary is in alphabetical order, not in order of use: abcdefghij..., then keep, then
    // work trip.
    EXPECT_EQ(s.messages().labelVocabSorted(), (QStringList { expected[1], u"keep"_s, expected[0] }));
    // n counts the labels left after normalising, 2, and not the four passed in.
    EXPECT_EQ(logged(u"msg"_s, u"label_set"), std::vector<std::string> { R"({"n":2})" });

    EXPECT_FALSE(test::await(s.messages().setMessageLabels(c1, c1.messages()[2], { u"hidden"_s })))
        << "a view-once message takes no labels";

    AppState& again = restart();
    test::await(again.initStore());
    EXPECT_EQ(loaded(u"c1"_s).messages()[0].labels(), expected) << "the labels were stored";
    EXPECT_TRUE(loaded(u"c1"_s).messages()[2].labels().isEmpty());
    EXPECT_EQ(again.messages().labelVocabSorted(), (QStringList { expected[1], u"keep"_s, expected[0] }));

    // An empty list removes the labels. m1 was the only message with either of them, so both leave
    // the vocabulary, while keep stays because m2 still has it.
    EXPECT_TRUE(test::await(again.messages().setMessageLabels(loaded(u"c1"_s), loaded(u"c1"_s).messages()[0], {})));
    EXPECT_EQ(again.messages().labelVocabSorted(), QStringList { u"keep"_s });
}

TEST_F(SearchTest, exactly_one_page_of_older_messages_takes_two_loads_and_only_one_load_runs_at_a_time)
{
    // The records expected at the end spell out 80 and 160 as plain text, so they have to follow
    // any change to these two constants.
    const int window = MessageStore::kInboxWindow;
    const int page = MessageStore::kOlderPageSize;
    // c2 repeats c1's message ids, each one millisecond later, so an id alone does not tell which
    // chat a row belongs to.
    QList<Message> second;
    for (const Message& m : history(window + page))
        second.append(Message(m.id(), m.mine(), m.text(), m.t() + 1));
    AppState& s = booted({ chat(u"c1"_s, history(window + page)), chat(u"c2"_s, second) });
    // Only the newest window is loaded at boot, which leaves exactly one page of older messages in
    // the database for each chat.
    ASSERT_EQ(loaded(u"c1"_s).messages().size(), window);

    // The hold is taken before either call, so the first load cannot finish before the second is
    // asked for. Without it the two might simply run one after the other and the refusal would not
    // be seen.
    test::DatabaseHold hold;
    auto first = s.chats().loadOlderMessages(u"c1"_s);
    auto other = s.chats().loadOlderMessages(u"c2"_s);
    hold.open();
    // The refused load returns 0 at once and is not queued for later: c2 gets its page only when
    // it is asked again below.
    EXPECT_EQ(test::await(std::move(other)), 0) << "a page of another chat is loading";
    EXPECT_EQ(test::await(std::move(first)), page);
    // A full page does not show whether more follows, so the history is not yet complete although
    // nothing older is left. Only the next load, which finds nothing, sets the flag.
    EXPECT_FALSE(loaded(u"c1"_s).historyComplete());
    EXPECT_EQ(loaded(u"c1"_s).messages().first().id(), u"m1000"_s);
    EXPECT_EQ(loaded(u"c1"_s).messages().size(), window + page);

    EXPECT_EQ(test::await(s.chats().loadOlderMessages(u"c1"_s)), 0);
    EXPECT_TRUE(loaded(u"c1"_s).historyComplete());
    EXPECT_EQ(test::await(s.chats().loadOlderMessages(u"c2"_s)), page);
    // Four loads were asked for but only the two that brought messages are logged; the refused one
    // and the empty one leave no record.
    EXPECT_EQ(logged(u"perf"_s, u"older_page"),
        (std::vector<std::string> { R"({"n":80,"total":160})", R"({"n":80,"total":160})" }));
}

TEST_F(SearchTest, the_indexes_list_links_and_media_of_listed_chats_newest_first)
{
    QList<Message> messages { text(1, u"see https://example.org"_s), text(2, u"at www.example.org"_s),
        text(3, u"no link"_s), text(4, QString()), text(5, QString()), text(6, u"gone http://example.org"_s),
        text(7, u"note"_s) };
    // m4 is the one entry the media index should give: an image with a path and no reference to
    // another message.
    messages[3].setMediaKind(MediaKind::image);
    messages[3].setMediaPath(u"media/a.enc"_s);
    // m5 has a media path as well, but it carries a reference and has no media kind set, and it
    // must not be listed.
    messages[4].setMediaPath(u"media/b.enc"_s);
    messages[4].setRefWire(u"w1-src"_s);
    // m6 and m7 both contain a link, yet one is deleted and the other is a system line, so neither
    // belongs in the link index.
    messages[5].setDeleted(true);
    messages[6].setSystem(true);
    messages[6].setText(u"http://example.org joined"_s);
    AppState& s = booted({ chat(u"c1"_s, messages) });
    // A sample chat listed in memory and a stored chat no longer listed.
    s.conversations().append(chat(u"c9"_s, {}, true));
    test::await(s.messageStore().insertMessage(u"c9"_s, text(8, u"https://sample.example"_s)));
    test::await(s.messageStore().insertMessage(u"c7"_s, text(9, u"https://unlisted.example"_s)));

    // Each entry becomes "contact/message", so the checks cover the order and also which chat an
    // entry is credited to.
    const auto pairs = [](const QList<std::pair<Message, Contact>>& entries) {
        QStringList out;
        for (const auto& [message, contact] : entries)
            out.append(contact.id() + u'/' + message.id());
        return out;
    };
    EXPECT_EQ(pairs(test::await(s.messages().loadLinkIndex())), (QStringList { u"c1/m2"_s, u"c1/m1"_s }));
    EXPECT_EQ(pairs(test::await(s.messages().loadMediaIndex())), QStringList { u"c1/m4"_s });
}

TEST(MentionCandidates, members_with_known_handles_but_me_each_once_by_handle)
{
    // a4 has an empty handle and a3, a member below, has no entry at all; neither can be offered.
    const std::map<QString, QString> handles { { u"a1"_s, u"Zed"_s }, { u"a2"_s, u"amy"_s }, { u"a4"_s, QString() },
        { u"a5"_s, u"Bob"_s }, { u"me"_s, u"mine"_s } };
    // The user's handle is Mine here but mine in the map, so a comparison that minds case would
    // tell them apart.
    const MentionCandidates::Known known { handles, u"me"_s, u"Mine"_s };
    // a2 is listed twice among the members and must still be offered once.
    const Group group(u"g1"_s, u"Hikers"_s, { u"me"_s, u"a1"_s, u"a2"_s, u"a3"_s, u"a4"_s, u"a2"_s, u"a5"_s },
        { u"me"_s }, 1, u"me"_s);
    const Conversation inGroup(Contact(u"g:g1"_s, u"Hikers"_s, QString()), {}, 0, true, group);
    const Conversation oneToOne = chat(u"c1"_s, {});
    const std::map<QString, QString> peerHandles { { u"acct-c1"_s, u"Ana"_s } };

    using C = MentionCandidate;
    // The order ignores case. By character code Bob and Zed would come before amy.
    EXPECT_EQ(MentionCandidates::candidates(inGroup, QString(), known),
        (QList<C> { { u"a2"_s, u"amy"_s }, { u"a5"_s, u"Bob"_s }, { u"a1"_s, u"Zed"_s } }));
    EXPECT_EQ(MentionCandidates::candidates(inGroup, u"zE"_s, known), (QList<C> { { u"a1"_s, u"Zed"_s } }));
    EXPECT_TRUE(MentionCandidates::candidates(inGroup, u"mi"_s, known).isEmpty()) << "never myself";
    // In a one-to-one chat the peer is the only candidate, here with the user's own handle
    // unknown.
    EXPECT_EQ(MentionCandidates::candidates(oneToOne, u"a"_s, { peerHandles, u"me"_s, std::nullopt }),
        (QList<C> { { u"acct-c1"_s, u"Ana"_s } }));

    // Unlike the candidates, this map includes the user, so a mention of mine resolves to me. Its
    // keys are in lower case: Zed is found under zed.
    EXPECT_EQ(MentionCandidates::handleToAccount(inGroup, known),
        (std::map<QString, QString> {
            { u"amy"_s, u"a2"_s }, { u"bob"_s, u"a5"_s }, { u"zed"_s, u"a1"_s }, { u"mine"_s, u"me"_s } }));
}

} // namespace
} // namespace velkani
