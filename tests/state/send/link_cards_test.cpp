// Link cards of sent texts: the card of the first link fetched from the
// local page server, the cache of the last 32 links, the card inside the
// message when it comes within 2.5 s, and the late card on the message of
// the send it belongs to.
#include "app/state/send/send_family.h"
#include "app/state/send/text_send.h"
#include "tests/state/send/cards_fixture.h"

using namespace velkani;
using namespace velkani::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Tests link cards at several depths: cardFor() covers the fetch and its cache,
// sendMessageWithCard() the whole send with its wait, and followWithCard() and attachLateCard()
// the late part alone. Results are read from the loaded chat, the message store and the "ui" log.
// Time moves only when a test advances the clock, so a check that something has not happened needs
// the pending events drained first.
class LinkCardsTest : public CardsTest {
protected:
    std::optional<LinkPreview> cardFor(const QString& text) { return await(m_state->send().cardFor(text)); }

    // The user's own loaded messages in the chat, oldest first.
    QList<Message> own(const QString& contactId)
    {
        // The list holds copies. One taken before a late card arrives goes on showing no card, so
        // the tests call own() again to see the change.
        QList<Message> mine;
        for (const Message& m : chat(contactId).messages()) {
            if (m.mine())
                mine.append(m);
        }
        return mine;
    }
};

TEST_F(LinkCardsTest, the_first_link_is_fetched_once_and_kept_among_the_last_32)
{
    std::vector<QString> urls;
    // Counts from 0 to 32, which makes 33 pages, one more than the cache holds.
    for (int i = 0; i <= 32; ++i)
        urls.push_back(m_pages.page("/p" + QByteArray::number(i), "Page " + QByteArray::number(i)));

    const auto first = cardFor(u"look "_s + urls[0] + u" and "_s + urls[1]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->url(), urls[0]);
    EXPECT_EQ(first->title(), u"Page 0"_s);
    EXPECT_EQ(first->description(), u"About Page 0"_s);
    // The same link again gives an equal card while the page's fetch count stays at 1. The text
    // above also named /p1, which was not fetched, as it was the second link.
    EXPECT_EQ(cardFor(urls[0]), first);
    EXPECT_EQ(m_pages.fetchesOf("/p0"), 1);
    EXPECT_EQ(m_pages.fetchesOf("/p1"), 0);
    // Two calls left one log entry, so an answer from the cache writes none. The time is 0 ms
    // because the clock stood still.
    EXPECT_EQ(
        logged(u"ui"_s, u"link_card"), std::vector<std::string> { R"({"ok":true,"img":false,"ms":0,"why":"auto"})" });

    // 32 more links: the first one's card is the oldest and goes.
    for (int i = 1; i <= 32; ++i)
        ASSERT_TRUE(cardFor(urls[i]));
    // Page 0 and the 32 after it make 33 cards for 32 places, so the size stays at the capacity.
    EXPECT_EQ(m_state->send().linkCards().cache().size(), CardCache::kCapacity);
    EXPECT_EQ(cardFor(urls[0]), first);
    EXPECT_EQ(m_pages.fetchesOf("/p0"), 2);
    // Fetching page 0 again pushed out page 1, by then the oldest. Page 32 is still kept, so its
    // count stays at 1.
    ASSERT_TRUE(cardFor(urls[32]));
    EXPECT_EQ(m_pages.fetchesOf("/p32"), 1);
}

TEST_F(LinkCardsTest, no_card_without_a_link_from_a_page_without_one_or_in_the_decoy_session)
{
    // The address is made without adding a page for it, so the server has no card to give.
    const QString missing = m_pages.url("/missing");
    EXPECT_FALSE(cardFor(u"no link here"_s));
    EXPECT_FALSE(cardFor(missing));
    EXPECT_FALSE(cardFor(missing));
    EXPECT_EQ(m_pages.fetchesOf("/missing"), 2); // nothing was kept
    // Each failed fetch is logged, which gives two equal entries. The text without a link adds
    // none, since nothing was tried for it.
    EXPECT_EQ(
        logged(u"ui"_s, u"link_card"), std::vector<std::string>(2, R"({"ok":false,"img":false,"ms":0,"why":"auto"})"));

    // A fetcher that fails counts as no card.
    m_state->linkPreviewFetch = [](QUrl) -> QCoro::Task<std::optional<LinkPreview>> {
        // The co_return after the throw makes the lambda a coroutine. The exception is therefore
        // raised when the task is awaited and not at the plain call, which is where a real fetcher
        // would fail too.
        throw std::runtime_error("resolver gone");
        co_return std::nullopt;
    };
    // The page exists, so the missing card comes from the fetcher's exception.
    EXPECT_FALSE(cardFor(m_pages.page("/thrown", "Thrown")));

    const QString url = m_pages.page("/decoy", "Decoy");
    m_state->update([](AppStateValues& v) { v.duressActive = true; });
    EXPECT_FALSE(cardFor(url));
    EXPECT_EQ(m_pages.fetchesOf("/decoy"), 0);
}

TEST_F(LinkCardsTest, no_card_while_link_previews_are_off)
{
    // The setting is stored first and reload() follows, so the link is asked for on a state loaded
    // with previews off. The page itself would give a card, and the fetch count of 0 shows that it
    // was not even requested.
    put(u"velkani.link_previews"_s, u"0"_s);
    reload();
    const QString url = m_pages.page("/off", "Off");
    EXPECT_FALSE(cardFor(url));
    EXPECT_EQ(m_pages.fetchesOf("/off"), 0);
}

// One change to a message that would otherwise take the card, with the answer attachLateCard()
// must then give. The "plain" row changes nothing and shows that the starting message does
// qualify.
struct AttachRow {
    const char* name;
    std::function<void(Message&, const QString& url)> shape;
    bool attached;
};

TEST_F(LinkCardsTest, a_late_card_lands_only_on_a_message_without_one_whose_first_link_is_its)
{
    const QString url = m_pages.page("/late", "Late");
    const LinkPreview card(url, u"127.0.0.1"_s, u"Late"_s, QString());
    // Used in two rows: as the card already on a message, and as the link that stands before the
    // card's own. In the second case the card's link is still in the text, so finding it somewhere
    // is not enough.
    const LinkPreview other(m_pages.url("/other"), u"127.0.0.1"_s, u"Other"_s, QString());
    const std::vector<AttachRow> rows {
        { "plain", [](Message&, const QString&) {}, true },
        { "has a card", [&](Message& m, const QString&) { m.setLinkPreview(other); }, false },
        { "view-once", [](Message& m, const QString&) { m.setViewOnce(true); }, false },
        { "deleted", [](Message& m, const QString&) { m.setDeleted(true); }, false },
        { "no link", [](Message& m, const QString&) { m.setText(u"just words"_s); }, false },
        { "another first link", [&](Message& m, const QString& u) { m.setText(other.url() + u' ' + u); }, false },
    };
    int n = 0;
    for (const AttachRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The ids run from m2000 to m2005. Distinct ids keep the store lookups apart, because the
        // messages of earlier rows stay in the chat.
        Message m(u"m%1"_s.arg(2000 + n++), true, u"see "_s + url, 1'792'666'000'000);
        m.setWireId(u"w-"_s + m.id());
        // The change is made before the message is appended and inserted, so the chat and the
        // store start out the same.
        row.shape(m, url);
        Conversation& ana = chat(kAna);
        ana.messages().append(m);
        ASSERT_TRUE(await(m_state->messageStore().insertMessage(kAna, m)));
        // For the row that has a card this is the other card. A refused late card must leave
        // exactly that one, so a cleared card would fail as well.
        const std::optional<LinkPreview> before = m.linkPreview();

        // The loaded message is passed by reference and read back from the chat below, so the card
        // has to land on the chat's own entry.
        EXPECT_EQ(m_state->send().attachLateCard(ana, ana.messages().last(), card), row.attached);
        const std::optional<LinkPreview> after = row.attached ? std::optional(card) : before;
        EXPECT_EQ(ana.messages().last().linkPreview(), after);
        // The call returns before the store need be up to date, so the stored copy is polled. The
        // message was inserted above, which makes the dereference valid.
        VELKANI_WAIT_TRUE(storedMessage(kAna, m.id())->linkPreview() == after);
    }
}

TEST_F(LinkCardsTest, a_card_within_the_wait_travels_inside_the_one_message)
{
    const QString text = u"look "_s + m_pages.page("/fast", "Fast");
    auto sending = m_state->send().sendMessageWithCard(chat(kAna), text);
    // The message appears though the clock has not moved: a card that is ready ends the wait
    // early.
    VELKANI_WAIT_EQ(own(kAna).size(), 1);
    const Message sent = own(kAna).first();
    ASSERT_TRUE(sent.linkPreview());
    EXPECT_EQ(sent.linkPreview()->title(), u"Fast"_s);
    EXPECT_TRUE(sent.wireId());
    VELKANI_WAIT_TRUE(
        storedMessage(kAna, sent.id()) && storedMessage(kAna, sent.id())->linkPreview() == sent.linkPreview());

    // Nothing follows it, however long one waits.
    clock().advance(40s);
    drainEvents();
    EXPECT_EQ(own(kAna).size(), 1);
    // A card that travelled inside leaves no late entry, neither a success nor a refusal.
    EXPECT_EQ(count(u"ui"_s, u"link_card_late"), 0u);
}

TEST_F(LinkCardsTest, a_card_after_the_wait_lands_on_the_message_of_its_own_send)
{
    const QString text = u"look "_s + m_pages.page("/slow", "Slow");
    m_pages.hold();
    // Two sends of the same text, each going on alone after 2.5 s.
    auto first = m_state->send().sendMessageWithCard(chat(kAna), text);
    // 1 ms before the end of the wait nothing may have gone out. The next 1 ms makes 2,500 ms and
    // releases the text without its card.
    clock().advance(2499ms);
    drainEvents();
    EXPECT_TRUE(own(kAna).isEmpty());
    clock().advance(1ms);
    VELKANI_WAIT_EQ(own(kAna).size(), 1);
    auto second = m_state->send().sendMessageWithCard(chat(kAna), text);
    // This send began at 2.5 s, so its own wait ends at 5 s, counted from its start and not from
    // the first one's.
    clock().advance(2500ms);
    VELKANI_WAIT_EQ(own(kAna).size(), 2);
    // A fetch still under way has put nothing in the cache, so the second send of the same link
    // opened a fetch of its own. That gives each send a separate answer to release.
    ASSERT_EQ(m_pages.held(), 2u);
    const QList<Message> sent = own(kAna);
    ASSERT_TRUE(sent[0].wireId() && sent[1].wireId());
    // The texts are equal, so the wire id is what ties a late card to its own send.
    EXPECT_NE(sent[0].wireId(), sent[1].wireId());
    EXPECT_FALSE(sent[0].linkPreview() || sent[1].linkPreview());

    // The first send's card comes at 5 s: it lands on the first message, not
    // on the newer one of the same text.
    m_pages.release(0);
    // The log entry is the sign that the late card has been dealt with; the chat is read after it.
    VELKANI_WAIT_EQ(count(u"ui"_s, u"link_card_late"), 1u);
    ASSERT_TRUE(own(kAna)[0].linkPreview());
    EXPECT_EQ(own(kAna)[0].linkPreview()->title(), u"Slow"_s);
    EXPECT_FALSE(own(kAna)[1].linkPreview());
    VELKANI_WAIT_TRUE(storedMessage(kAna, sent[0].id())->linkPreview() == own(kAna)[0].linkPreview());
    EXPECT_FALSE(storedMessage(kAna, sent[1].id())->linkPreview());

    // The numbers given to release() do not shift: the second fetch is still 1 after 0 was
    // answered.
    m_pages.release(1);
    VELKANI_WAIT_EQ(count(u"ui"_s, u"link_card_late"), 2u);
    EXPECT_TRUE(own(kAna)[1].linkPreview());
    EXPECT_EQ(logged(u"ui"_s, u"link_card_late"), std::vector<std::string>(2, R"({"ok":true,"repair":false})"));
}

TEST_F(LinkCardsTest, a_view_once_text_gets_no_card_early_or_late)
{
    const QString text = u"look "_s + m_pages.page("/once", "Once");
    // A card for this link does exist, so its absence on the sent message comes from the view-once
    // rule and not from a failed fetch.
    const std::optional<LinkPreview> card = cardFor(text);
    ASSERT_TRUE(card);
    m_state->send().sendMessage(chat(kAna), text, SendOptions { .linkPreview = card, .viewOnce = true });
    VELKANI_WAIT_EQ(own(kAna).size(), 1);
    const Message sent = own(kAna).first();
    EXPECT_FALSE(sent.linkPreview());

    const PendingCard ready(m_state->send().cardFor(text));
    // The follow is given a real wire id and a card that is already in the cache. It ends without
    // a "link_card_late" entry, unlike the refusal for a message that has a card, which is logged.
    await(m_state->send().followWithCard(chat(kAna), sent.wireId(), ready));
    EXPECT_FALSE(own(kAna).first().linkPreview());
    EXPECT_EQ(count(u"ui"_s, u"link_card_late"), 0u);
}

TEST_F(LinkCardsTest, a_late_card_without_its_message_or_for_one_with_a_card_is_dropped_and_a_note_keeps_it_here)
{
    const QString text = u"look "_s + m_pages.page("/note", "Note");
    ASSERT_TRUE(cardFor(text)); // kept, so the late card is there at once
    const PendingCard ready(m_state->send().cardFor(text));
    auto following = m_state->send().followWithCard(chat(kAna), u"w404-none"_s, ready);
    // A search of N rounds has N - 1 pauses between them: 3 rounds, for example, would take 2
    // pauses. The events are drained before each step so that the round has run and set its next
    // pause before the clock moves; the miss is reported after the last round and not sooner.
    for (int pause = 1; pause < LinkCards::kSearchRounds; ++pause) {
        drainEvents();
        EXPECT_EQ(count(u"ui"_s, u"link_card_late"), 0u);
        clock().advance(LinkCards::kSearchPause);
    }
    VELKANI_WAIT_EQ(count(u"ui"_s, u"link_card_late"), 1u);
    EXPECT_EQ(logged(u"ui"_s, u"link_card_late"), std::vector<std::string> { R"({"ok":false,"why":"no_msg"})" });

    // A text that went with its card keeps it.
    m_state->send().sendMessage(chat(kAna), text, SendOptions { .linkPreview = cardFor(text) });
    ASSERT_EQ(own(kAna).size(), 1);
    // The wire id is found this time, so the refusal is about the card already there, and the
    // reason changes from "no_msg" to "has_card".
    await(m_state->send().followWithCard(chat(kAna), own(kAna).first().wireId(), ready));
    EXPECT_EQ(logged(u"ui"_s, u"link_card_late").back(), R"({"ok":false,"why":"has_card"})");

    m_state->send().sendMessage(chat(Contact::kSavedSelfId), text);
    ASSERT_EQ(own(Contact::kSavedSelfId).size(), 1);
    const Message note = own(Contact::kSavedSelfId).first();
    // Without a wire id there is nothing for followWithCard() to look for, so the note is handed
    // straight to _attachAndSendCard().
    EXPECT_FALSE(note.wireId());
    EXPECT_TRUE(await(m_state->send()._attachAndSendCard(chat(Contact::kSavedSelfId), note, *cardFor(text), true)));
    EXPECT_TRUE(own(Contact::kSavedSelfId).first().linkPreview());
    // "repair" is true here, where the last argument was true; the late cards of ordinary sends
    // log false.
    EXPECT_EQ(logged(u"ui"_s, u"link_card_late").back(), R"({"ok":true,"repair":true})");
}

} // namespace
