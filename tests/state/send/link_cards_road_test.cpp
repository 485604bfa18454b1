// Link cards on the real send road: what the session layer is given to seal
// for the peer when a card comes within 2.5 s, and when it comes later.
#include "app/state/send/send_family.h"
#include "tests/state/card_pages.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace velkani;
using namespace velkani::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Runs the whole card send and compares three results of it: the payloads sealed for the peer, the
// copies for this account's other devices, and the messages kept here. A card can take two ways
// out, inside the text or as a later "lp" control, and the tests tell them apart by moving the
// clock and by holding and releasing page answers.
class LinkCardsRoadTest : public SendRoadTest {
protected:
    void SetUp() override
    {
        SendRoadTest::SetUp();
        // The fetcher reads m_pages when it is called, so a hold() made later in a test body still
        // acts on the fetches that start after it.
        state().linkPreviewFetch = [this](QUrl url) { return m_pages.fetch(std::move(url)); };
    }

    // The relay keeps an item for the peer's one device for each payload
    // sealed for it, the cards' controls among them.
    bool relayTookAll() const
    {
        // Counting by recipient leaves out payloads sealed for this account's own devices. One
        // text and one control for the peer need two relay items; the tests poll this, because an
        // item may reach the relay after its payload was sealed.
        const auto sealed
            = std::count_if(m_sealed.begin(), m_sealed.end(), [&](const Sealed& s) { return s.to == m_peer.id; });
        return relayItems(m_peer.id).size() == static_cast<size_t>(sealed);
    }

    // The copies for this account's other devices that carry an "lp" control.
    std::vector<Json> lateCardCopies()
    {
        std::vector<Json> found;
        for (const Json& copy : ownCopies()) {
            // The key is looked for first because indexing a const Json with a missing key is
            // undefined. Copies of plain texts have no "ctl" and are passed over here.
            if (copy["ss"].contains("ctl") && copy["ss"]["ctl"].value("op", "") == "lp")
                found.push_back(copy["ss"]);
        }
        return found;
    }

    CardPages m_pages;
};

TEST_F(LinkCardsRoadTest, a_card_within_2_5_s_goes_inside_the_one_text)
{
    const QString url = m_pages.page("/fast", "Fast");
    // The task is not awaited; the test watches what was sealed. The clock has not moved yet, so
    // the text goes out as soon as the card is there and not at the end of the wait.
    auto sending = state().send().sendMessageWithCard(chat(kPeerChat), u"see "_s + url);
    VELKANI_WAIT_EQ(textsFor(m_peer.id).size(), 1u);
    const Json text = textsFor(m_peer.id)[0];
    ASSERT_TRUE(text.contains("lp"));
    EXPECT_EQ(text["lp"]["u"], url.toStdString());
    EXPECT_EQ(text["lp"]["t"], "Fast");
    EXPECT_EQ(text["lp"]["d"], "About Fast");

    // The text must have reached the relay before the clock moves. The 33 s then go far past the
    // 2.5 s wait, giving a second text or a late control the time to show up.
    VELKANI_WAIT_TRUE(relayTookAll());
    advance(33s);
    EXPECT_EQ(textsFor(m_peer.id).size(), 1u);
    EXPECT_TRUE(controlsFor(m_peer.id, "lp").empty());
    VELKANI_WAIT_TRUE(relayTookAll());
}

TEST_F(LinkCardsRoadTest, a_later_card_follows_each_text_as_an_lp_control_naming_its_own_mid)
{
    // lateCardCopies() has something to find only if this account has another device to copy to.
    addOwnDevice();
    const QString text = u"see "_s + m_pages.page("/slow", "Slow");
    m_pages.hold();
    auto first = state().send().sendMessageWithCard(chat(kPeerChat), text);
    advance(2500ms);
    VELKANI_WAIT_EQ(textsFor(m_peer.id).size(), 1u);
    // The second send starts at 2.5 s and stops waiting at 5 s. Waiting for the first text before
    // starting it fixes the order, so texts[0] belongs to held fetch 0 and texts[1] to held fetch
    // 1.
    auto second = state().send().sendMessageWithCard(chat(kPeerChat), text);
    advance(2500ms);
    VELKANI_WAIT_EQ(textsFor(m_peer.id).size(), 2u);
    const std::vector<Json> texts = textsFor(m_peer.id);
    EXPECT_FALSE(texts[0].contains("lp") || texts[1].contains("lp"));
    // Equal texts leave the mid as the way to tell the two messages apart, so a control aimed by
    // text could name the wrong one.
    EXPECT_EQ(texts[0]["text"], texts[1]["text"]);

    // At 5 s the first card comes: its control names the first text.
    m_pages.release(0);
    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "lp").size(), 1u);
    const Json ctl = controlsFor(m_peer.id, "lp")[0]["ctl"];
    EXPECT_EQ(ctl["target"], texts[0]["mid"]);
    EXPECT_EQ(ctl["lp"]["t"], "Slow");
    // Pins the order in which the keys are written. Sorted by name, "lp" would come first, so this
    // fails if the control is built with sorted keys.
    EXPECT_EQ(std::vector<std::string>({ "op", "target", "lp" }),
        std::vector<std::string>({ ctl.begin().key(), std::next(ctl.begin()).key(), std::next(ctl.begin(), 2).key() }));
    const QString firstWire = QString::fromStdString(texts[0]["mid"].get<std::string>());
    std::optional<Message> firstSent;
    for (const Message& m : chat(kPeerChat).messages()) {
        if (m.wireId() == firstWire)
            firstSent = m;
    }
    // Both parts are needed before the next line dereferences them: the message was found by its
    // wire id, and the late card was put on the sender's own copy too.
    ASSERT_TRUE(firstSent && firstSent->linkPreview());
    EXPECT_EQ(ctl, LinkCards::lateCardControl(firstWire, *firstSent->linkPreview()));
    // The control is copied to my other device, naming the peer.
    VELKANI_WAIT_EQ(lateCardCopies().size(), 1u);
    // Compares the whole copy, so any key besides "to" and "ctl" would fail, as would a control
    // differing from the one the peer got.
    EXPECT_EQ(lateCardCopies()[0], (Json { { "to", m_peer.id.toStdString() }, { "ctl", ctl } }));

    m_pages.release(1);
    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "lp").size(), 2u);
    EXPECT_EQ(controlsFor(m_peer.id, "lp")[1]["ctl"]["target"], texts[1]["mid"]);
    VELKANI_WAIT_EQ(lateCardCopies().size(), 2u);
    VELKANI_WAIT_TRUE(relayTookAll());
    const QList<Message> stored = storedIn(kPeerChat);
    // Two stored messages for two sends show that the late cards changed the existing messages and
    // added none.
    ASSERT_EQ(stored.size(), 2);
    for (const Message& m : stored) {
        SCOPED_TRACE(m.id().toStdString());
        ASSERT_TRUE(m.linkPreview());
        EXPECT_EQ(m.linkPreview()->title(), u"Slow"_s);
    }
}

TEST_F(LinkCardsRoadTest, no_lp_control_goes_for_a_view_once_text_one_sent_with_its_card_or_a_note)
{
    addOwnDevice();
    const QString text = u"see "_s + m_pages.page("/kept", "Kept");
    // Fetching the card once first puts it in the cache, so the pending card below is answered
    // without a page load and serves both followWithCard calls.
    const std::optional<LinkPreview> card = await(state().send().cardFor(text));
    ASSERT_TRUE(card);
    const PendingCard ready(state().send().cardFor(text));

    state().send().sendMessage(chat(kPeerChat), text, SendOptions { .linkPreview = card, .viewOnce = true });
    const Message once = last(kPeerChat);
    ASSERT_TRUE(once.wireId());
    // Awaiting the follow to its end means that a control, if one were made, would not still be
    // waiting on a search when the checks at the end run.
    await(state().send().followWithCard(chat(kPeerChat), once.wireId(), ready));

    state().send().sendMessage(chat(kPeerChat), text, SendOptions { .linkPreview = card });
    const Message carded = last(kPeerChat);
    // Makes sure that last() is now the second send. Otherwise the next follow would try the
    // view-once text again and prove nothing about a text that has its card.
    ASSERT_NE(carded.id(), once.id());
    await(state().send().followWithCard(chat(kPeerChat), carded.wireId(), ready));

    state().send().sendMessage(chat(Contact::kSavedSelfId), text);
    const Message note = last(Contact::kSavedSelfId);
    // The note does take the card and the call reports true, yet no control may come of it.
    EXPECT_TRUE(await(state().send()._attachAndSendCard(chat(Contact::kSavedSelfId), note, *card, true)));
    EXPECT_TRUE(last(Contact::kSavedSelfId).linkPreview());

    // The absence of controls is checked after both texts were sealed and the relay has caught up,
    // so that an empty list is not just an early look.
    VELKANI_WAIT_EQ(textsFor(m_peer.id).size(), 2u);
    VELKANI_WAIT_TRUE(relayTookAll());
    EXPECT_TRUE(controlsFor(m_peer.id, "lp").empty());
    EXPECT_TRUE(lateCardCopies().empty());
}

} // namespace
