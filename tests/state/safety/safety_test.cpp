// Abuse reports, the blur of flagged texts and screenshot notices through
// the real state: the chat's stored messages on the encrypted database,
// franking material stamped by the peer's own identity and kept as the
// inbound road keeps it, and the local relay acting as the support board
// (its proof of work, its check of each evidence item).

#include "app/data/message_store.h"
#include "app/data/official_account.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/prefs/prefs_family.h"
#include "app/state/safety/safety_family.h"
#include "app/state/sessions/session_layer.h"
#include "app/state/wire/wire_json.h"
#include "tests/state/abuse_report_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Drives abuse reports, the blur of flagged texts and screenshot notices through a real state and
// reads the outcome back from three places: the returned result, the report the board kept and the
// log lines. A report reads the chat's stored messages. Those with kept franking material go in as
// evidence, others as context, so each test first stores messages and then calls keepFrank for the
// ones that should count as evidence. The blur tests ask one yes-or-no question per message while
// reveal, mute and the setting change around it. The screenshot test looks at the controls sent to
// each peer.
const QString kFlagged = u"you are a worthless bastard"_s;

class SafetyTest : public AbuseReportTest {
protected:
    // Needs at least one report kept by the board, since back() has no meaning on an empty list.
    // It gives the newest one, so a test that sends two reports must finish with the first before
    // it sends the second.
    const relay::KeptReport& lastReport() { return relay().board->kept().back(); }
};

// Seven messages are stored and five are reported: two stamped ones as evidence, and as context my
// own text, the unstamped one and the long one. The deleted and the view-once message are left out
// and are not counted in the total either.
TEST_F(SafetyTest, a_chat_report_carries_bound_evidence_and_the_rest_as_context_and_a_tampered_item_fails)
{
    const Message first = fromPeer(kPeerChat, u"first threat"_s, m_peer);
    const Message second = fromPeer(kPeerChat, u"second threat"_s, m_peer);
    store(kPeerChat, true, u"leave me alone"_s);
    fromPeer(kPeerChat, u"unstamped"_s, m_peer);
    store(kPeerChat, false, u"gone"_s, [](Message& m) { m.setDeleted(true); });
    store(kPeerChat, false, u"once"_s, [](Message& m) { m.setViewOnce(true); });
    // Longer than the 4,096 characters a context item carries, so the test sees the text cut and
    // not dropped.
    const QString longText(5000, u'x');
    store(kPeerChat, false, longText);
    // Only these two messages get franking material, which is what separates them from the
    // "unstamped" text of the same peer.
    keepFrank(kPeerChat, m_peer, first, frankOf(first, m_peer));
    const Json secondFrank = frankOf(second, m_peer);
    keepFrank(kPeerChat, m_peer, second, secondFrank);

    const std::optional<AbuseReportResult> result = await(state().safety().sendAbuseReport(chat(kPeerChat), u"spam"_s));
    ASSERT_TRUE(result.has_value());
    // The 5 is two evidence items plus three context items, and the 2 is how many evidence items
    // the board verified.
    EXPECT_EQ(*result, (AbuseReportResult { true, 5, 2 }));
    const relay::KeptReport& kept = lastReport();
    EXPECT_EQ(kept.about, m_peer.id);
    EXPECT_EQ(kept.reporter, me());
    EXPECT_EQ(kept.scope, u"chat"_s);
    ASSERT_EQ(kept.evidenceItems.size(), 2u);
    // Evidence and context each run oldest first, so index 0 is the first threat here and my own
    // reply in the context below.
    EXPECT_EQ(kept.evidenceItems[0]["wire"], first.wireId()->toStdString());
    EXPECT_EQ(kept.evidenceItems[0]["at"], first.t());
    ASSERT_EQ(kept.contextItems.size(), 3u);
    EXPECT_EQ(kept.contextItems[0]["dir"], "sent");
    EXPECT_EQ(kept.contextItems[0]["text"], "leave me alone");
    EXPECT_EQ(kept.contextItems[0]["kind"], "text");
    EXPECT_EQ(kept.contextItems[1]["dir"], "recv");
    EXPECT_EQ(kept.contextItems[2]["text"].get<std::string>(), std::string(4096, 'x'));
    ASSERT_EQ(logged(u"trust"_s, u"report_sent").size(), 1u);
    const Json line = Json::parse(logged(u"trust"_s, u"report_sent")[0]);
    // The log holds counts and the first six characters of the account, and none of the reported
    // text: n is the evidence, ctx the context, ok the verified items.
    EXPECT_EQ(
        line, (Json { { "acct", m_peer.id.left(6) }, { "n", 2 }, { "ctx", 3 }, { "ok", 2 }, { "scope", "chat" } }));

    // Still valid base64 of 32 bytes, so the item is well formed and fails on its value alone. The
    // item stays in the report: the total remains 5 while the verified count falls from 2 to 1.
    Json tampered = secondFrank;
    tampered["t"] = QString::fromLatin1(QByteArray(32, 't').toBase64());
    keepFrank(kPeerChat, m_peer, second, tampered);
    const std::optional<AbuseReportResult> again = await(state().safety().sendAbuseReport(chat(kPeerChat), u"spam"_s));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->verified, 1);
    EXPECT_EQ(again->total, 5);
}

TEST_F(SafetyTest, connecting_fetches_the_boards_key_before_anything_is_stamped)
{
    // A fresh state of the account, whose chats are not loaded: the join
    // sends nothing, so only the connect itself asks for the key.
    restart();
    // The key arrives some time after the connect, which is why the test waits for it before it
    // compares the key id.
    connectLive();
    const auto& stamper = state().sessionLayer().stamper;
    VELKANI_WAIT_TRUE(stamper->abuseKey().has_value());
    EXPECT_EQ(stamper->abuseKey()->kid, relay().board->key().kid);
}

// In a group the accused is named by the third argument. Without a selection only that member's
// messages go. With one, my own picked messages are added as context, and a bystander's are left
// out even when picked.
TEST_F(SafetyTest, a_group_report_holds_only_the_accused_and_a_selection_adds_my_own)
{
    const Message accused = fromPeer(kGroupChat, u"from the accused"_s, m_peer);
    fromPeer(kGroupChat, u"from a bystander"_s, m_other);
    const Message mine = store(kGroupChat, true, u"from me"_s);
    const Message bystander = fromPeer(kGroupChat, u"bystander again"_s, m_other);
    // Only the accused's message is stamped, so it is the single evidence item in both reports.
    keepFrank(kGroupChat, m_peer, accused, frankOf(accused, m_peer));

    const auto whole = await(state().safety().sendAbuseReport(chat(kGroupChat), u"hate"_s, m_peer.id));
    ASSERT_TRUE(whole.has_value());
    // Four messages are in the group and one is reported. My own text is not sent as context here,
    // unlike in a chat with one peer.
    EXPECT_EQ(*whole, (AbuseReportResult { true, 1, 1 }));
    EXPECT_TRUE(lastReport().contextItems.empty());

    // Three ids are picked but the total below is 2, because the bystander's message is dropped
    // from the selection.
    const QSet<QString> picked { accused.id(), mine.id(), bystander.id() };
    const auto selected = await(state().safety().sendAbuseReport(chat(kGroupChat), u"hate"_s, m_peer.id, picked));
    ASSERT_TRUE(selected.has_value());
    EXPECT_EQ(*selected, (AbuseReportResult { true, 2, 1 }));
    EXPECT_EQ(lastReport().scope, u"selected"_s);
    EXPECT_EQ(texts(lastReport().contextItems), std::vector<std::string> { "from me" });

    // A group report names its accused; without one nothing goes.
    EXPECT_FALSE(await(state().safety().sendAbuseReport(chat(kGroupChat), u"hate"_s)).has_value());
    // The two posts are the whole report and the selected one, so the call without an accused
    // stopped before it reached the relay.
    EXPECT_EQ(reportPosts(), 2u);
}

TEST_F(SafetyTest, only_the_newest_two_thousand_messages_are_reported)
{
    // The messages go into a separate conversation object and from there to the database. The
    // state's own chat is passed to the report without them, so what is reported must come from
    // the store.
    Conversation seeded(chat(kTimedChat).contact(), {});
    for (int i = 0; i < 2500; ++i) {
        // Ids, texts and times all rise with i, so the newest 2,000 of 2,500 are exactly notes 500
        // to 2499.
        Message message(u"in"_s + QString::number(5000 + i), false, u"note "_s + QString::number(i), 10000 + i);
        message.setWireId(u"w"_s + QString::number(i) + u"-d"_s);
        seeded.messages().append(message);
    }
    await(state().messageStore().seedAll({ seeded }));

    const auto result = await(state().safety().sendAbuseReport(chat(kTimedChat), u"spam"_s));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->total, 2000);
    const Json& context = lastReport().contextItems;
    ASSERT_EQ(context.size(), 2000u);
    EXPECT_EQ(context.front()["text"], "note 500");
    EXPECT_EQ(context.back()["text"], "note 2499");
}

TEST_F(SafetyTest, reports_that_need_no_board_or_that_it_refuses)
{
    // With an empty official id the contact below would not stand for the official account, and
    // the refusal would prove nothing.
    ASSERT_FALSE(OfficialAccount::accountId().isEmpty());
    const Conversation official(
        Contact(u"c9001"_s, u"Velkani"_s, u"velkani"_s, false, OfficialAccount::accountId()), {});
    // The chat gets a message because an empty chat yields a default result and not nullopt. The
    // missing result can then only come from the account.
    fromPeer(u"c9001"_s, u"welcome"_s, m_peer);
    EXPECT_FALSE(await(state().safety().sendAbuseReport(official, u"spam"_s)).has_value());
    // An empty chat is answered here, the board never asked.
    EXPECT_EQ(await(state().safety().sendAbuseReport(chat(kPeerChat), u"spam"_s)), (AbuseReportResult {}));
    // Again a message first, so that the refusal under duress is not mistaken for the answer to an
    // empty chat.
    fromPeer(kPeerChat, u"hello"_s, m_peer);
    state().update([](AppStateValues& v) { v.duressActive = true; });
    EXPECT_FALSE(await(state().safety().sendAbuseReport(chat(kPeerChat), u"spam"_s)).has_value());
    state().update([](AppStateValues& v) { v.duressActive = false; });
    // Counted before the hook is added: none of the four calls so far posted a report.
    EXPECT_EQ(reportPosts(), 0u);

    relay().server->addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        // Only the report post is refused. Other requests pass through, so the proof of work that
        // comes before it still runs.
        if (r.path == kReportPath)
            return relay::HookAction::refuse(503);
        return std::nullopt;
    });
    EXPECT_FALSE(await(state().safety().sendAbuseReport(chat(kPeerChat), u"spam"_s)).has_value());
    EXPECT_EQ(logged(u"trust"_s, u"report_fail"), std::vector<std::string> { R"({"err":"http_503"})" });
    EXPECT_EQ(count(u"trust"_s, u"report_sent"), 0u);
}

// The reason is logged as a code. "Spam" becomes "spam", while a free sentence becomes "other",
// which keeps the user's own words out of the log.
TEST_F(SafetyTest, reporting_a_contact_logs_a_reason_code_and_blocks_it)
{
    state().safety().reportContact(m_peer.id, u"He keeps sending me threats"_s);
    state().safety().reportContact(m_other.id, u"Spam"_s);
    EXPECT_TRUE(state().isBlocked(m_peer.id));
    EXPECT_TRUE(state().isBlocked(m_other.id));
    const std::vector<std::string> lines = logged(u"trust"_s, u"reported");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Json::parse(lines[0]), (Json { { "acct", m_peer.id.left(6) }, { "reason", "other" } }));
    EXPECT_EQ(Json::parse(lines[1])["reason"], "spam");

    // The caller gives only the act; the "at" member is added by logSafety.
    state().safety().logSafety(Json { { "act", "edit" } });
    EXPECT_EQ(logged(u"safety"_s, u"send_nudge"), std::vector<std::string> { R"({"act":"edit","at":"send"})" });
}

// Each row after the first changes one thing about the flagged message, except the harmless one,
// which changes the text. A false result therefore points at one rule.
TEST_F(SafetyTest, only_flagged_plain_texts_of_others_are_blurred_until_revealed_or_muted)
{
    // Every message made here has the id in77. The reveal further down goes by message id, so it
    // must come after the table.
    const auto shaped = [](QString text, const std::function<void(Message&)>& shape = {}) {
        Message message(u"in77"_s, false, std::move(text), 1000);
        if (shape)
            shape(message);
        return message;
    };
    const struct {
        const char* name;
        Message message;
        bool blurred;
    } rows[] = {
        { "flagged", shaped(kFlagged), true },
        { "harmless", shaped(u"see you at noon"_s), false },
        { "mine", Message(u"m77"_s, true, kFlagged, 1000), false },
        { "deleted", shaped(kFlagged, [](Message& m) { m.setDeleted(true); }), false },
        { "photo caption", shaped(kFlagged, [](Message& m) { m.setMediaKind(MediaKind::image); }), false },
        { "view-once", shaped(kFlagged, [](Message& m) { m.setViewOnce(true); }), false },
        { "4,001 characters", shaped(kFlagged + QString(4001 - kFlagged.size(), u' ')), false },
    };
    // The last row pads the 27 flagged characters with 3,974 spaces to 4,001, so the words are
    // still there and only the length keeps it from being blurred.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(state().safety().shouldBlurAbusive(kPeerChat, row.message), row.blurred);
    }

    const Message flagged = shaped(kFlagged);
    state().safety().revealFlagged(flagged.id());
    EXPECT_FALSE(state().safety().shouldBlurAbusive(kPeerChat, flagged));
    EXPECT_EQ(count(u"safety"_s, u"revealed"), 1u);
    // A new id, in78, so the reveal of in77 does not cover it and the mute alone decides.
    const Message other = Message(u"in78"_s, false, kFlagged, 1000);
    await(state().safety().muteSafetyChat(kPeerChat));
    EXPECT_FALSE(state().safety().shouldBlurAbusive(kPeerChat, other));
    EXPECT_TRUE(state().safety().shouldBlurAbusive(kTimedChat, other));
    // Without a contact id there is no chat that could be muted, so the message is blurred.
    EXPECT_TRUE(state().safety().shouldBlurAbusive(std::nullopt, other));
    EXPECT_EQ(stored(u"velkani.safety_muted"_s), kPeerChat);
    // The setting overrides the rest: the same message in the same unmuted chat was blurred three
    // lines earlier.
    state().prefs().setSafetyBlur(false);
    EXPECT_FALSE(state().safety().shouldBlurAbusive(kTimedChat, other));

    // A reveal lasts for the run, the muted chat beyond it.
    restart();
    auto loading = state().loadSettings();
    VELKANI_WAIT_TRUE(state().values().dataReady);
    // Switched on again so that the two checks below depend only on the reveal and the mute, and
    // not on the setting turned off before the restart.
    state().prefs().setSafetyBlur(true);
    EXPECT_TRUE(state().safety().shouldBlurAbusive(kTimedChat, flagged));
    EXPECT_FALSE(state().safety().shouldBlurAbusive(kPeerChat, flagged));
}

// The same call is made twice, before and after the peer asks for protection, so the peer's
// request is the only difference.
TEST_F(SafetyTest, a_screenshot_is_told_only_to_a_peer_that_protects_the_chat)
{
    await(state().safety().notifyPeerOfScreenshot(chat(kPeerChat)));
    EXPECT_TRUE(controlsFor(m_peer.id, "sshot").empty());
    EXPECT_EQ(count(u"trust"_s, u"sent_screenshot_alert"), 0u);

    // Applies the control directly, as if the peer had sent it, without a trip through the relay.
    await(state().inbound()._applyControl(m_peer.id, Json { { "op", "protect" }, { "on", true } }, std::nullopt));
    ASSERT_TRUE(state().contacts().shouldSecure(chat(kPeerChat)));
    await(state().safety().notifyPeerOfScreenshot(chat(kPeerChat)));
    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "sshot").size(), 1u);
    const std::string alert = Json { { "acct", m_peer.id.left(6) } }.dump();
    EXPECT_EQ(logged(u"trust"_s, u"sent_screenshot_alert"), std::vector<std::string> { alert });
    // The notice goes to the chat's own peer and to nobody else.
    EXPECT_TRUE(controlsFor(m_other.id, "sshot").empty());
}

} // namespace
} // namespace velkani::test
