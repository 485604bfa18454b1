// Discovery through the real state and the local relay's discovery
// interface: findable numbers slot by slot with the relay's refusals and
// what stays stored after a restart, re-publication after a join, knocks
// built by an independent script from a sender whose beacon is at the
// relay, and address-book linking behind the platform's bridge.

#include "app/crypto/identity/velkani_identity.h"
#include "app/data/secure_store.h"
#include "app/social/discovery/address_book_bridge.h"
#include "app/social/discovery/address_book_links.h"
#include "app/social/discovery/discovery.h"
#include "app/social/discovery/discovery_api.h"
#include "app/state/social/address_book_linking.h"
#include "app/state/social/findable_numbers.h"
#include "app/state/social/knock_family.h"
#include "app/util/json_parse.h"
#include "tests/state/road_fixture.h"
#include "tests/state/session_fixture.h"
#include "tests/support/python_oracle.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Exercises number discovery from both ends against the local relay: this account publishing
// beacons for its own numbers, and knocks arriving from accounts that found it. Settings are often
// planted in the store before boot(), because the state picks them up when it starts; restart()
// followed by boot() then shows what was really stored. Outcomes are read from three places: the
// relay's request log, the stored settings and the state's own log. Work that goes on after a join
// or a delivery is waited for, while direct calls are awaited.
const QString kA = u"+4930901820"_s;
const QString kB = u"+16502530000"_s;

class DiscoveryStateTest : public RoadTest {
protected:
    // The base set-up comes first because it provides the relay. Clearing the relay's discovery
    // data then keeps beacons, limits and queued knocks of an earlier test from affecting this
    // one.
    void SetUp() override
    {
        RoadTest::SetUp();
        relay().discovery->clear();
    }

    FindableNumbers& numbers() { return state().discovery(); }
    DiscoveryApi api() const { return DiscoveryApi(LocalRelay::get().mainUrl()); }

    // Position is the slot, and an empty optional leaves that slot without a number. The result is
    // empty on success, otherwise the text shown to the user.
    std::optional<QString> publish(std::optional<QString> first, std::optional<QString> second)
    {
        return await(numbers().setDiscoveryNumbers({ first, second }));
    }
    // Method and path of each relay request under "/api/discovery/" since the test began.
    std::vector<std::string> discoveryRequests() const
    {
        std::vector<std::string> out;
        const auto& log = LocalRelay::get().server->log();
        // The relay's log also holds requests from before this test, so reading starts at the
        // mark.
        for (size_t i = m_relayMark; i < log.size(); ++i) {
            const std::string path = log[i].value("path", "");
            // The prefix is 15 characters long, so "/api/discovery/key" fetched with GET becomes
            // "GET key".
            if (log[i].value("kind", "") == "http" && path.starts_with("/api/discovery/"))
                out.push_back(log[i].value("method", "") + " " + path.substr(15));
        }
        return out;
    }
    Json storedJson(const QString& name) const { return parseJson(stored(name).value_or(QString()).toUtf8()); }

    // A second account at the relay with its number findable under this knock key.
    DiscSecret senderBeacon(const X25519KeyPair& knock, const QString& number)
    {
        // Each call registers a new account and replaces m_sender. Call it before knocksFrom when
        // the knocks are to name the account that owns the beacon.
        m_sender = registerPeerAt(RelayApi(relay().mainUrl()));
        auto secrets = await(Discovery::tokensFor({ number }, api(), m_sender.token));
        DiscSecret secret = std::move(*secrets.at(0));
        // The box is sealed with the key that came with the token, so the token has to be obtained
        // first. It carries the sender's public knock key and account id, which is how a receiver
        // can tie a knock to this beacon.
        const QByteArray box = Discovery::sealBox3(secret.boxKey, knock.publicKey(), m_sender.id);
        EXPECT_EQ(await(api().putBeaconAt(m_sender.token, secret.tokenText(), Discovery::b64(box), 0)), std::nullopt);
        return secret;
    }
    // Knocks from the sender to this account, built by the oracle.
    QStringList knocksFrom(const X25519KeyPair& sender, const QStringList& tags, qint64 ts, Json extra = {}, int n = 1)
    {
        // The receiver's key is read from the running state, so boot() must come first. If
        // senderBeacon has not run, m_sender has no id and a fixed account id stands in.
        Json request { { "op", "knock" },
            { "receiverKey", Discovery::b64(ByteView(state().identity()->knockKeyPair().publicKey())) },
            { "senderPrivate", Discovery::b64(ByteView(sender.privateKey().bytes())) },
            { "account", m_sender.id.isEmpty() ? u"7a1c0a7f-3b2d-4c8e-9a61-0f4d2b7c9e42"_s : m_sender.id },
            { "k", "a2V5" }, { "ts", ts }, { "tags", Json::array() }, { "count", n } };
        for (const QString& tag : tags)
            request["tags"].push_back(tag);
        // The default argument is a null value, which update() would reject with an exception. An
        // object given here can add fields, such as the greeting "h", or replace those set above.
        if (extra.is_object())
            request.update(extra);
        const auto run = runPythonOracle(u"tests/social/discovery/oracle/discovery_oracle.py"_s, request);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        QStringList texts;
        // A failed run may return no "texts"; the result is then an empty list, and callers that
        // take value(0) get an empty string.
        for (const Json& text : run.output.value("texts", Json::array()))
            texts.push_back(qstr(text.get<std::string>()));
        return texts;
    }

    // Has an empty id until senderBeacon fills it.
    RelayPeer m_sender;
};

TEST_F(DiscoveryStateTest, publishing_follows_the_relay_slot_by_slot)
{
    boot();
    // The same number in both slots is refused locally: the check below finds no discovery request
    // at the relay.
    EXPECT_EQ(publish(kA, kA), u"Both are the same number — pick one, or type the second."_s);
    EXPECT_TRUE(discoveryRequests().empty());

    EXPECT_EQ(publish(kA, std::nullopt), std::nullopt);
    EXPECT_EQ(numbers().discoveryOwnNumbers(), QStringList { kA });
    // The empty second slot is stored as null, so a number keeps its slot when the list is read
    // back.
    EXPECT_EQ(storedJson(u"velkani.disc_numbers"_s), Json::array({ kA, nullptr }));
    const Json tokens = storedJson(u"velkani.disc_my_tokens"_s);
    ASSERT_TRUE(tokens[0].is_string());
    EXPECT_EQ(tokens[0].get<std::string>().size(), 43u);
    EXPECT_EQ(stored(u"velkani.disc_box_v"_s), std::optional(u"3"_s));
    EXPECT_TRUE(stored(u"velkani.disc_key_fp"_s).value_or(QString()).startsWith(u"2048:"_s));
    EXPECT_TRUE(stored(u"velkani.disc_asked"_s) == std::optional(u"1"_s));
    EXPECT_EQ(logged(u"discovery"_s, u"beacon_on"), std::vector<std::string> { R"({"slot":0})" });

    // A moves to slot 1 while B takes slot 0: slot 0 is withdrawn first.
    const size_t before = discoveryRequests().size();
    // The slots go from [A, none] to [B, A]. Only slot 0 held a beacon, hence one DELETE, followed
    // by one PUT for each slot. A single blind-signing request serves the whole change.
    EXPECT_EQ(publish(kB, kA), std::nullopt);
    const std::vector<std::string> requests = discoveryRequests();
    const std::vector<std::string> moved(requests.begin() + qsizetype(before), requests.end());
    EXPECT_EQ(moved,
        (std::vector<std::string> {
            "GET key", "POST blind_sign", "DELETE beacon", "PUT beacon", "PUT beacon", "GET key" }));
    EXPECT_EQ(numbers().discoveryOwnNumbers(), (QStringList { kB, kA }));
    // Exactly two rows at the relay show that A's old beacon did not stay behind when A changed
    // slots.
    const BeaconPage page = await(api().beacons(*stored(u"velkani.token"_s), 0));
    EXPECT_EQ(page.rows.size(), 2u);

    // Off: every beacon goes; the box version and fingerprint stay.
    EXPECT_EQ(await(numbers().disableDiscovery()), std::nullopt);
    EXPECT_FALSE(numbers().discoveryOn());
    EXPECT_TRUE(await(api().beacons(*stored(u"velkani.token"_s), 0)).rows.empty());
    // Accepts both a removed setting and one stored as empty text.
    EXPECT_EQ(stored(u"velkani.disc_numbers"_s).value_or(QString()), QString());
    EXPECT_EQ(stored(u"velkani.disc_box_v"_s), std::optional(u"3"_s));
}

TEST_F(DiscoveryStateTest, a_refused_second_slot_leaves_the_first_published_and_stored)
{
    boot();
    EXPECT_EQ(publish(kA, std::nullopt), std::nullopt);
    // Kept for comparison after the restart: the refused attempt must not alter the stored tokens,
    // not even by adding one for slot 1.
    const Json tokens = storedJson(u"velkani.disc_my_tokens"_s);
    // No account may claim another number from here on.
    relay().discovery->setAccountsPerToken(0);
    // A is unchanged in slot 0, so the new limit affects B alone, and the log names slot 1 as the
    // refused one.
    EXPECT_EQ(publish(kA, kB),
        kB + u" is already findable on as many Velkani accounts as one number can be. Turn it off on one of them first, then try again."_s);
    EXPECT_EQ(
        logged(u"discovery"_s, u"beacon_refused"), std::vector<std::string> { R"({"slot":1,"why":"number_claimed"})" });
    // Reading through a fresh state shows what the store holds, not what the old state still had
    // in memory.
    restart();
    boot();
    EXPECT_EQ(state().discovery().discoveryOwnNumbers(), QStringList { kA });
    EXPECT_EQ(storedJson(u"velkani.disc_my_tokens"_s), tokens);

    // Now the refusal hits a replacement in slot 0. The old number must stay listed, so the state
    // may not give up A before B has been accepted.
    relay().discovery->setDailyAllowance(0);
    EXPECT_EQ(publish(kB, std::nullopt), u"Daily limit reached — try again tomorrow."_s);
    EXPECT_EQ(state().discovery().discoveryOwnNumbers(), QStringList { kA });
}

TEST_F(DiscoveryStateTest, old_boxes_and_a_new_key_are_published_again_once_after_a_join)
{
    // Nothing findable: never published again.
    boot();
    rejoin();
    EXPECT_EQ(count(u"discovery"_s, u"rebox"), 0u);

    // Plants a published number with an older box version. Both values must be in the store before
    // the restart so that the next boot finds them and publishes again.
    put(u"velkani.disc_numbers"_s, u"[\"+4930901820\",null]"_s);
    put(u"velkani.disc_box_v"_s, u"2"_s);
    restart();
    boot();
    VELKANI_WAIT_EQ(count(u"discovery"_s, u"rebox"), 1u);
    EXPECT_EQ(logged(u"discovery"_s, u"rebox"), std::vector<std::string> { R"({"ok":true,"why":"box_v2"})" });
    EXPECT_EQ(stored(u"velkani.disc_box_v"_s), std::optional(u"3"_s));
    rejoin();
    // The count is already 1, so waiting for that value would pass at once. Settling gives an
    // unwanted second publication time to show up.
    settle();
    EXPECT_EQ(count(u"discovery"_s, u"rebox"), 1u);

    // The fingerprint stored at the last publication no longer matches the relay's key, so the
    // next join publishes again, this time with "key" as the reason.
    relay().discovery->rotateKey();
    rejoin();
    VELKANI_WAIT_EQ(count(u"discovery"_s, u"rebox"), 2u);
    EXPECT_EQ(logged(u"discovery"_s, u"rebox").back(), R"({"ok":true,"why":"key"})");
}

TEST_F(DiscoveryStateTest, a_knock_from_a_cached_number_opens_a_request_with_its_greeting)
{
    // The receiver has the sender's number among the cached numbers of other people.
    const X25519KeyPair senderKnock = X25519KeyPair::generate();
    // This runs before boot() because the token and box key it returns go into the cache that the
    // state reads at start.
    const DiscSecret sender = senderBeacon(senderKnock, kB);
    const QString tag = AddressBookLinks::tagOf(sender.tokenText());
    // The cache is planted under the sender's number, once with the tag derived from the token and
    // once with the box key. The receiver thus knows the number without an address book or a match
    // of its own.
    put(u"velkani.disc_tokens"_s,
        qstr(Json { { "k", nullptr }, { "t", { { kB, tag } } }, { "b", { { kB, sender.boxKeyText() } } } }.dump()));
    boot();
    const QString text
        = knocksFrom(senderKnock, { sender.tokenText() }, m_clock.nowMs(), Json { { "h", "Hi, it's me" } }).value(0);

    relay().discovery->queueKnock(me(), m_sender.id, text);
    // The same knock is queued twice. Both copies must be taken from the relay, yet they may
    // produce one "knock_ok", one message and one unread count.
    relay().discovery->queueKnock(me(), m_sender.id, text);
    // Waiting for the relay's queue to empty first means that the second copy has been taken too
    // before its effects are counted.
    VELKANI_WAIT_EQ(undelivered(), 0u);
    VELKANI_WAIT_EQ(count(u"discovery"_s, u"knock_ok"), 1u);
    const Conversation* chat = chatWith(m_sender.id);
    ASSERT_TRUE(chat);
    EXPECT_TRUE(state().isRequest(m_sender.id));
    ASSERT_EQ(chat->messages().size(), 1);
    EXPECT_EQ(chat->messages().back().text(), u"Hi, it's me"_s);
    EXPECT_EQ(chat->unread(), 1);
    VELKANI_WAIT_EQ(count(u"notif"_s, u"msg_shown"), 1u);

    // Times and greetings: too old or too far ahead is stale; the greeting is cut or filled in.
    struct Case {
        const char* name;
        qint64 ts;
        Json extra;
        const char* log;
        std::optional<QString> greeting;
    };
    const qint64 now = m_clock.nowMs();
    const QString long250(250, u'g');
    // The future limit is bracketed by 61 minutes, which is stale, and 59 minutes, which is
    // accepted. The accepted cases also test the greeting: 250 characters are cut to 200, and
    // three spaces give way to the default text.
    for (const Case& c : { Case { "15_days_old", now - 15 * 86'400'000LL, {}, "knock_stale", std::nullopt },
             Case { "61_minutes_ahead", now + 61 * 60'000LL, {}, "knock_stale", std::nullopt },
             Case { "59_minutes_ahead", now + 59 * 60'000LL, Json { { "h", long250 } }, "knock_ok", long250.left(200) },
             Case { "blank_greeting", now, Json { { "h", "   " } }, "knock_ok", u"Hey I am on Velkani"_s } }) {
        SCOPED_TRACE(c.name);
        // Counts add up over the whole test, and "knock_ok" already stands at 1 from the delivered
        // knock, so each case compares with its own starting value.
        const size_t before = count(u"discovery"_s, QString::fromLatin1(c.log));
        // Handing the text straight to the handler skips the relay's queue, and the await means
        // the outcome is logged before it is checked.
        await(state().knocks()._onKnock(knocksFrom(senderKnock, { tag }, c.ts, c.extra).value(0)));
        EXPECT_EQ(count(u"discovery"_s, QString::fromLatin1(c.log)), before + 1);
        if (c.greeting)
            VELKANI_WAIT_EQ(chatWith(m_sender.id)->messages().back().text(), *c.greeting);
    }

    // Once the request is accepted the sender is a contact: a knock goes without asking the relay.
    state().acceptRequest(*chatWith(m_sender.id));
    // Earlier knocks may have asked the relay, so the check is that this number does not grow, not
    // that it is zero.
    const size_t asked = discoveryRequests().size();
    await(state().knocks()._onKnock(knocksFrom(senderKnock, { tag }, now).value(0)));
    EXPECT_EQ(count(u"discovery"_s, u"knock_not_mutual"), 0u);
    EXPECT_EQ(discoveryRequests().size(), asked);
}

TEST_F(DiscoveryStateTest, knocks_under_unknown_tags_are_held_and_the_51st_pushes_out_the_oldest)
{
    boot();
    const X25519KeyPair senderKnock = X25519KeyPair::generate();
    // No cache is planted here, so nothing matches the tag. One call builds 51 distinct texts, and
    // their order is what the checks below rely on.
    const QStringList texts = knocksFrom(senderKnock, { u"unknown-tag-0001"_s }, m_clock.nowMs(), {}, 51);
    ASSERT_EQ(texts.size(), 51);
    // Each knock is finished before the next begins, so the held list has the order of the texts.
    for (const QString& text : texts)
        await(state().knocks()._onKnock(text));
    EXPECT_EQ(count(u"discovery"_s, u"knock_held"), 51u);
    // The stored list has 50 entries after the 50th knock as well as after the 51st. Checking that
    // the last entry is the newest text makes the wait end at the right state.
    VELKANI_WAIT_TRUE(stored(u"velkani.knocks"_s).has_value() && storedJson(u"velkani.knocks"_s)["held"].size() == 50u
        && storedJson(u"velkani.knocks"_s)["held"][49]["w"] == texts.back().toStdString());
    // After 51 knocks with room for 50, texts[0] has been dropped, so texts[1] is now at index 0.
    EXPECT_EQ(storedJson(u"velkani.knocks"_s)["held"][0]["w"], texts[1].toStdString());
    // A knock the account cannot open is only noted.
    await(state().knocks()._onKnock(u"kn1.AAAA"_s));
    EXPECT_EQ(count(u"discovery"_s, u"knock_bad"), 1u);
}

TEST_F(DiscoveryStateTest, an_answer_to_a_sent_knock_names_the_new_conversation)
{
    boot();
    // Carol is registered before the planted record is written, because the commit below needs her
    // account id. The restart then makes the next boot() read that record.
    PeerSide carol = peer();
    restart();
    const auto salt = Discovery::_random();
    // The commit is computed from the salt and Carol's account id. With the stored salt, the state
    // can tell that an answer from her account belongs to this knock.
    const QString commit = Discovery::b64(ByteView(Discovery::commitOf(ByteView(salt), carol.peer->id)));
    const Json out { { "salt", Discovery::b64(ByteView(salt)) }, { "commit", commit }, { "name", "Carol (book)" },
        { "at", m_clock.nowMs() } };
    put(u"velkani.knocks"_s, qstr(Json { { "out", Json::array({ out }) }, { "held", Json::array() } }.dump()));
    boot();
    // Must be issued before the message is sent, since the message carries the same value in "pa".
    // It is valid for one minute of the test's clock.
    state().issuePreAuth(u"knock-pa"_s, m_clock.nowMs() + 60'000);
    const QString id = sendText(carol, u"hi back"_s, u"w1-carol"_s, Json { { "pa", "knock-pa" } });
    VELKANI_WAIT_EQ(acksOf(id), 1u);
    VELKANI_WAIT_EQ(count(u"discovery"_s, u"knock_answered"), 1u);
    // The name comes from the planted record, not from the message, which carries none.
    EXPECT_EQ(chatWith(carol.peer->id)->contact().nickname(), u"Carol (book)"_s);
    // An answered knock is used up and must not stay in the list of sent ones.
    EXPECT_TRUE(state().knocks().knocksOut().empty());
}

// An address book of the test's own behind the platform's bridge.
class FilledBook : public AddressBookBridge {
public:
    // Together with the permission below this gets linking past the platform checks, so the tests
    // reach the matching itself.
    bool supported() const override { return true; }
    bool mayReadContacts() const override { return true; }
    std::vector<AbEntry> entries() const override { return book; }
    // Keeps each batch in the order it was handed over and reports all its rows as written.
    Json setRows(const Json& rows) override
    {
        handed.push_back(rows);
        return Json { { "status", "ok" }, { "written", rows.size() } };
    }

    std::vector<AbEntry> book;
    std::vector<Json> handed;
};

TEST_F(DiscoveryStateTest, this_desktop_has_no_address_book_to_link)
{
    boot();
    // No bridge is set here, so the platform's own one answers. The refusal must leave the switch
    // off and store no links.
    EXPECT_EQ(await(state().addressBook().setAddressBookOn(true, u"user"_s)), u"Not available on this device."_s);
    EXPECT_FALSE(state().addressBook().abOn());
    EXPECT_FALSE(stored(u"velkani.ab_links"_s));
    // A request coming from the system is parked even though linking is off. Its log line names
    // the action but not the number.
    state().addressBook()._abOnNativeOpen(u"message"_s, kA);
    EXPECT_EQ(state().addressBook().parkedRequests(), 1u);
    EXPECT_EQ(logged(u"abook"_s, u"open_req"), std::vector<std::string> { R"({"a":"message"})" });
}

TEST_F(DiscoveryStateTest, a_match_asks_tokens_for_the_first_1000_numbers_only)
{
    FilledBook book;
    AddressBookBridge::setInstance(&book);
    // Numbers run against the order of the book: Friend 0 gets the one ending in 1499 and Friend
    // 1499 the one ending in 0000. This tells "first by number" apart from "first in the book".
    for (int i = 0; i < 1500; ++i)
        book.book.push_back(
            AbEntry { u"Friend %1"_s.arg(i), { u"+1 650 253 %1"_s.arg(1499 - i, 4, 10, QChar(u'0')) } });
    size_t blinded = 0;
    // The hook only adds up the numbers in each blind-signing request; returning nothing lets the
    // relay answer as usual. It counts across requests, so splitting into batches does not matter.
    relay().server->addHook([&blinded](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        if (request.path == u"/api/discovery/blind_sign")
            blinded += parseJson(request.body)["blinded"].size();
        return std::nullopt;
    });
    boot();
    EXPECT_EQ(await(state().addressBook().setAddressBookOn(true, u"user"_s)), std::nullopt);
    EXPECT_EQ(await(state().addressBook()._abRematch()), std::nullopt);
    // The hook refers to a local counter and the bridge to a local book, so both are taken out
    // before the test's locals go.
    relay().server->clearHooks();
    AddressBookBridge::setInstance(nullptr);
    // Switching on and matching again ask for 1000 tokens between them, not 1000 each.
    EXPECT_EQ(blinded, 1000u);
    const auto& tags = state().addressBook().links().tags;
    ASSERT_EQ(tags.size(), 1000u);
    // The tags are ordered by number and run from 0000 to 0999. The limit therefore takes the
    // lowest numbers, which belong to Friends 500 to 1499, the later part of the book.
    EXPECT_EQ(tags.begin()->first, u"+16502530000"_s);
    EXPECT_EQ(tags.rbegin()->first, u"+16502530999"_s);
    EXPECT_EQ(
        logged(u"abook"_s, u"rematch"), std::vector<std::string> { R"({"n":1500,"new":1000,"found":0,"gone":0})" });
}

} // namespace
} // namespace velkani::test
