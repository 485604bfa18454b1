// Numbers, tokens, beacon boxes and knocks against independent Python
// computations, and the discovery client against the local relay.

#include "app/crypto/identity/rsa_bssa_blinding.h"
#include "app/crypto/primitives/bytes.h"
#include "app/social/discovery/address_book_links.h"
#include "app/social/discovery/discovery.h"
#include "app/util/json_parse.h"
#include "tests/social/discovery/discovery_relay_fixture.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

using test::await;
using test::DiscoveryRelay;

// Puts a secret key into the text form that the oracle's JSON carries, which also lets two keys be
// compared and printed as text.
QString keyText(const Secret<32>& key)
{
    return Discovery::b64(ByteView(key.bytes()));
}

// The exit code is a check in itself, so a caller may ignore the output when the script only has
// to agree. After a failure the output still comes back, which is why callers assert that a field
// exists before they read it.
Json oracle(const Json& input)
{
    const auto run = test::runPythonOracle(u"tests/social/discovery/oracle/discovery_oracle.py"_s, input);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    return run.output;
}

TEST(DiscoveryNumbers, normalize_agrees_with_phonenumbers)
{
    // The region matters for numbers in national form: "030 901820" needs DE, while "+49 30
    // 901820" names its country and is read the same under IN. The list also has a region in lower
    // case and texts that may be no number at all; the Python side decides what each must give.
    const std::vector<std::pair<QString, QString>> cases {
        { u"+49 30 901820"_s, u"IN"_s },
        { u"030 901820"_s, u"DE"_s },
        { u"0049 30 901820"_s, u"DE"_s },
        { u"+1 (650) 253-0000"_s, u"DE"_s },
        { u"650-253-0000"_s, u"US"_s },
        { u"098765 43210"_s, u"IN"_s },
        { u"+91 98765 43210"_s, u"US"_s },
        { u"07911 123456"_s, u"GB"_s },
        { u"+44 7911 123456"_s, u"gb"_s },
        { u"12"_s, u"DE"_s },
        { u"+999 123"_s, u"DE"_s },
        { u"phone"_s, u"DE"_s },
        { u""_s, u"US"_s },
    };
    Json list = Json::array();
    for (const auto& [text, region] : cases)
        list.push_back(Json::array({ text, region }));
    const Json expected = oracle(Json { { "op", "normalize" }, { "cases", list } });
    // Reading a missing key of a constant Json is undefined, so the field is asserted before the
    // loop indexes it.
    ASSERT_TRUE(expected.contains("numbers"));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first.toStdString());
        const std::optional<QString> ours = Discovery::normalize(cases[i].first, cases[i].second);
        const Json& theirs = expected["numbers"][i];
        // JSON null stands for "no number", so refused texts are compared in the same way as
        // accepted ones.
        EXPECT_EQ(ours ? Json(*ours) : Json(nullptr), theirs);
    }
    // The same number spelt both ways, and a text without digits.
    EXPECT_EQ(Discovery::normalize(u"+49 30 901820"_s, u"IN"_s), Discovery::normalize(u"030 901820"_s, u"DE"_s));
    EXPECT_EQ(Discovery::normalize(u"call me"_s, u"DE"_s), std::nullopt);
}

TEST(DiscoveryNumbers, regions_and_international_forms_agree_with_phonenumbers)
{
    // regionOf gets no default region, so a national form such as "030 901820" has nothing to
    // place it by. "+800" is a country code that belongs to no single country.
    const QStringList numbers { u"+49 30 901820"_s, u"+1 650-253-0000"_s, u"+800 1234 5678"_s, u"030 901820"_s,
        u"+999 123"_s, u"phone"_s, u""_s };
    // Besides two usual codes this asks about lower case, codes that may or may not be known, and
    // "001", which is no two-letter code. The answers must match the Python library's, not a list
    // kept here.
    const QStringList regions { u"DE"_s, u"US"_s, u"de"_s, u"ZZ"_s, u"XK"_s, u"001"_s };
    const Json expected = oracle(Json { { "op", "numbers" }, { "numbers", numbers }, { "regions", regions } });
    ASSERT_TRUE(expected.contains("regions") && expected.contains("shown") && expected.contains("known"));
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        SCOPED_TRACE(numbers[i].toStdString());
        const std::optional<QString> region = Discovery::regionOf(numbers[i]);
        EXPECT_EQ(region ? Json(*region) : Json(nullptr), expected["regions"][i]);
        const Json& shown = expected["shown"][i];
        // A text that is no international number shows as it is.
        EXPECT_EQ(AddressBookLinks::displayOf(numbers[i]).toStdString(),
            shown.is_null() ? numbers[i].toStdString() : shown.get<std::string>());
    }
    for (qsizetype i = 0; i < regions.size(); ++i)
        EXPECT_EQ(Discovery::isKnownRegion(regions[i]), expected["known"][i].get<bool>()) << regions[i].toStdString();
}

TEST(DiscoveryTokens, tokens_verify_and_follow_their_derivation)
{
    DiscoveryRelay relay;
    // The first number comes again in third place, to show what equal input gives. The loop below
    // needs only the two different ones.
    const QStringList numbers { u"+4930901820"_s, u"+16502530000"_s, u"+4930901820"_s };
    const auto secrets = await(Discovery::tokensFor(numbers, relay.api(), DiscoveryRelay::kToken));
    ASSERT_EQ(secrets.size(), 3u);
    const std::optional<DiscoveryKey> key = await(relay.api().key(DiscoveryRelay::kToken));
    ASSERT_TRUE(key);
    Json rows = Json::array();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(secrets[size_t(i)]);
        // The same signature the client unblinds, made here once more: the
        // signing is deterministic, so it must give the same token.
        const QByteArray message = Discovery::tokenMessage(numbers[i]);
        // Blinding hides the message from the relay, and finalize takes the blinding out of the
        // answer again. What remains is a plain signature over the number's message, which the
        // oracle can verify with the public key alone.
        const RsaBssaBlinding::Blinded blinded = RsaBssaBlinding::blind(key->n, key->e, bytesOf(message), true);
        const auto sigs = await(relay.api().blindSign(DiscoveryRelay::kToken, { blinded.blindedB64 }));
        const std::optional<QString> signature = blinded.ctx.finalize(*sigs.at(0));
        ASSERT_TRUE(signature);
        // Each row holds the signature together with the token and box key the client returned, so
        // the oracle can derive both again from the signature and compare.
        rows.push_back(Json { { "number", numbers[i] }, { "sig", *signature },
            { "token", secrets[size_t(i)]->tokenText() }, { "boxKey", keyText(secrets[size_t(i)]->boxKey) } });
    }
    // Nothing is read from the output; a signature or derivation that does not fit has to show in
    // the exit code, which `oracle` checks.
    oracle(Json { { "op", "tokens" }, { "n", Discovery::b64(key->n.toBytes(key->n.byteLength())) }, { "e", 65537 },
        { "rows", rows } });
    // The result has one entry for each input in the same order, and equal numbers get equal
    // tokens and box keys. That is what lets two people who know the same number meet.
    EXPECT_EQ(secrets[0]->tokenText(), secrets[2]->tokenText());
    EXPECT_EQ(keyText(secrets[0]->boxKey), keyText(secrets[2]->boxKey));
    // 32 bytes in base64 without padding take 43 characters: 256 bits at 6 bits each, rounded up.
    EXPECT_EQ(secrets[0]->tokenText().size(), 43);
    // The relay's fingerprint: bit length and the modulus's last 24 hex digits.
    const QString fingerprint = AddressBookLinks::keyFingerprint(key->n);
    EXPECT_TRUE(fingerprint.startsWith(u"2048:"_s));
    // "2048:" is 5 characters, and with the 24 hex digits the whole fingerprint has 29.
    EXPECT_EQ(fingerprint.size(), 5 + 24);
}

TEST(DiscoveryTokens, batches_of_200_and_a_later_batch_failing_fails_the_call)
{
    DiscoveryRelay relay;
    std::vector<size_t> sizes;
    // The hook only records how many numbers each request carries. Returning nothing lets the
    // relay go on and answer as usual.
    relay.server.addHook([&sizes](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        if (request.path == u"/api/discovery/blind_sign")
            sizes.push_back(parseJson(request.body)["blinded"].size());
        return std::nullopt;
    });
    QStringList numbers;
    // The numbers run from +4930100000 to +4930100449 and are all different, so the batch sizes
    // cannot depend on how equal numbers are treated.
    for (int i = 0; i < 450; ++i)
        numbers.push_back(u"+4930%1"_s.arg(100000 + i));
    const auto secrets = await(Discovery::tokensFor(numbers, relay.api(), DiscoveryRelay::kToken));
    EXPECT_EQ(sizes, (std::vector<size_t> { 200, 200, 50 }));
    EXPECT_EQ(secrets.size(), 450u);
    EXPECT_TRUE(std::all_of(secrets.begin(), secrets.end(), [](const auto& s) { return s.has_value(); }));

    // The allowance lets the first two batches through; the third fails all.
    relay.service->clear();
    // One less than needed: after two batches of 200 there are 49 left, and the last batch asks
    // for 50.
    relay.service->setDailyAllowance(449);
    // The 400 tokens already signed are not handed back; the caller gets the exception and no
    // partial list.
    EXPECT_THROW(await(Discovery::tokensFor(numbers, relay.api(), DiscoveryRelay::kToken)), DiscoveryBudget);
}

TEST(DiscoveryTokens, a_short_signature_list_leaves_only_the_missing_numbers_empty)
{
    DiscoveryRelay relay;
    // The relay answers, but drops the last signature of the list.
    relay.server.addHook([&relay](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        // Requests for the key must still reach the relay untouched, so only the signing path is
        // changed.
        if (request.path != u"/api/discovery/blind_sign")
            return std::nullopt;
        // Gets the relay's real answer so that it can be altered. This call must not pass through
        // the hooks again, or it would call itself without end.
        relay::RelayResponse response = relay.server.dispatch(request);
        Json body = parseJson(response.body);
        body["sigs"].erase(body["sigs"].size() - 1);
        return relay::HookAction::answer(relay::RelayResponse::json(200, body));
    });
    const QStringList numbers { u"+4930901820"_s, u"+16502530000"_s, u"+447911123456"_s };
    const auto secrets = await(Discovery::tokensFor(numbers, relay.api(), DiscoveryRelay::kToken));
    ASSERT_EQ(secrets.size(), 3u);
    // Signatures are matched to numbers by position. With two signatures for three numbers, the
    // first two get their secrets and the third is left empty, while the list keeps its length of
    // three.
    EXPECT_TRUE(secrets[0]);
    EXPECT_TRUE(secrets[1]);
    EXPECT_FALSE(secrets[2]);
}

TEST(DiscoveryTokens, no_key_fails_with_no_key)
{
    DiscoveryRelay relay;
    try {
        // The relay does not know this token and gives no key, so the call has to fail before any
        // number is blinded or sent.
        await(Discovery::tokensFor({ u"+4930901820"_s }, relay.api(), u"unknown-token"_s));
        FAIL() << "no failure";
    } catch (const DiscoveryError& error) {
        EXPECT_STREQ(error.what(), "no_key");
    }
}

TEST(DiscoveryBoxes, a_published_box_opens_by_its_layout_and_commits_to_the_account)
{
    DiscoveryRelay relay;
    const auto secrets
        = await(Discovery::tokensFor({ u"+4930901820"_s, u"+16502530000"_s }, relay.api(), DiscoveryRelay::kToken));
    const DiscSecret& mine = *secrets.at(0);
    const X25519KeyPair knock = X25519KeyPair::generate();
    const QString account = DiscoveryRelay::kAccount;
    const QByteArray first = Discovery::sealBox3(mine.boxKey, knock.publicKey(), account);
    // Sealed from the same input as `first`. The two must differ, so that boxes cannot be linked
    // by comparing bytes, while the size stays at 110 bytes.
    const QByteArray second = Discovery::sealBox3(mine.boxKey, knock.publicKey(), account);
    EXPECT_EQ(first.size(), 110);
    EXPECT_NE(first, second);
    // An empty result means the relay took the beacon; otherwise it would be the reason for the
    // refusal.
    EXPECT_EQ(await(relay.api().putBeaconAt(DiscoveryRelay::kToken, mine.tokenText(), Discovery::b64(first), 0)),
        std::nullopt);

    // What the relay hands out is what an independent reader opens.
    const BeaconPage page = await(relay.api().beacons(DiscoveryRelay::kToken, 0));
    ASSERT_EQ(page.rows.size(), 1u);
    // The relay's row is found by the short tag of the token, not by its full text.
    EXPECT_EQ(page.rows[0].t, AddressBookLinks::tagOf(mine.tokenText()));
    const Json opened = oracle(Json {
        { "op", "open_box" }, { "boxKey", keyText(mine.boxKey) }, { "box", page.rows[0].b }, { "account", account } });
    // The Python side opens the box with the box key alone and must find the same knock key that
    // was sealed in.
    EXPECT_EQ(opened.value("knockKey", ""), Discovery::b64(ByteView(knock.publicKey())).toStdString());

    for (const QByteArray& box : { first, second }) {
        const std::optional<Box3> open = Discovery::openBox3(mine.boxKey, box);
        ASSERT_TRUE(open);
        EXPECT_EQ(open->knockKey, knock.publicKey());
        // The box commits to the exact account text. A space at the end or other letter case makes
        // it another account, so callers must pass the id unchanged.
        EXPECT_TRUE(open->isAccount(account));
        EXPECT_FALSE(open->isAccount(account + u' '));
        EXPECT_FALSE(open->isAccount(account.toUpper()));
    }
    // Only the first two bytes differ and the length is still 110, so it has to be the marker, not
    // the size, that gets this box refused.
    const QByteArray b2 = QByteArray("b2") + first.mid(2);
    // One byte too few, one too many, and another marker: none of these may open, even with the
    // right key.
    for (const QByteArray& bad : { first.left(109), first + 'x', b2 }) {
        SCOPED_TRACE(bad.size());
        EXPECT_FALSE(Discovery::openBox3(mine.boxKey, bad));
    }
    // The key made from another number must not open the box, so only someone who knows the number
    // can read it.
    EXPECT_FALSE(Discovery::openBox3(secrets.at(1)->boxKey, first));
}

TEST(DiscoveryBoxes, tags_cut_token_texts_to_16_characters)
{
    // 26 letters, 10 digits and 7 capitals make 43 characters, the length of a real token text.
    const QString token = u"abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG"_s;
    EXPECT_EQ(AddressBookLinks::tagOf(token), token.left(16));
    // Cutting a tag again changes nothing, and a text under 16 characters stays whole, so a value
    // that is already a tag may be passed in.
    EXPECT_EQ(AddressBookLinks::tagOf(token.left(16)), token.left(16));
    EXPECT_EQ(AddressBookLinks::tagOf(token.left(10)), token.left(10));
}

TEST(AddressBookLinksTest, links_keys_and_their_json_form)
{
    AddressBookLinks links;
    // Compared as parsed JSON, so the order of the fields does not matter. A fresh object has no
    // "k" field; it appears only after a key has been set, as the last line of this test shows.
    EXPECT_EQ(parseJson(links.toJson().toUtf8()),
        (Json { { "v", 1 }, { "l", Json::object() }, { "t", Json::object() }, { "b", Json::object() },
            { "p", Json::array() }, { "r", 0 } }));

    // At the cap a new number gets no keys; one that has them is renewed.
    constexpr size_t kCap = 6000;
    // Fills the table to the cap with "+16500" up to "+16505999". Each call must succeed,
    // including the one that adds the last free entry.
    for (size_t i = 0; i < kCap; ++i)
        ASSERT_TRUE(links.keepKeys(u"+1650%1"_s.arg(i), u"t"_s, u"b"_s, kCap));
    EXPECT_FALSE(links.keepKeys(u"+4930901820"_s, u"t"_s, u"b"_s, kCap));
    EXPECT_FALSE(links.tags.contains(u"+4930901820"_s));
    // "+16500" is the entry made with i = 0, so it is already in the table. The cap limits new
    // numbers and must not stop a known one from getting fresh keys.
    EXPECT_TRUE(links.keepKeys(u"+16500"_s, u"new"_s, u"b"_s, kCap));
    EXPECT_EQ(links.tags[u"+16500"_s], u"new"_s);

    // A new discovery key makes the old tags worthless; the links stay.
    EXPECT_TRUE(links.record(u"+16500"_s, u"acc"_s, u"  "_s));
    EXPECT_FALSE(links.record(u"+16500"_s, u"acc"_s, u"Someone you know"_s));
    // No key was known before, so the first one is only noted and all 6000 tags stay. The second
    // differs from it, and that is what empties them.
    links.useKey(u"2048:aa"_s);
    EXPECT_EQ(links.tags.size(), kCap);
    links.useKey(u"2048:bb"_s);
    EXPECT_TRUE(links.tags.empty());
    EXPECT_EQ(links.links.size(), 1u);
    // The tags are gone, so all three numbers need tokens. They are sorted before the limit of 2
    // is applied, which leaves "+1" and "+2" whatever order they were given in.
    EXPECT_EQ(links.needTokens({ u"+3"_s, u"+1"_s, u"+2"_s }, 2), (QStringList { u"+1"_s, u"+2"_s }));
    EXPECT_EQ(parseJson(links.toJson().toUtf8())["k"], "2048:bb");
}

TEST(DiscoveryKnocks, a_knock_built_elsewhere_opens_and_authenticates)
{
    const X25519KeyPair receiver = X25519KeyPair::generate();
    const X25519KeyPair sender = X25519KeyPair::generate();
    const QString account = DiscoveryRelay::kAccount;
    // The oracle builds the knock from the sender's private key and the receiver's public key. The
    // 7 among the tags is on purpose not a text; opening and authenticating must cope with it.
    Json request { { "op", "knock" }, { "receiverKey", Discovery::b64(ByteView(receiver.publicKey())) },
        { "senderPrivate", Discovery::b64(ByteView(sender.privateKey().bytes())) }, { "account", account },
        { "k", "a2V5LWJ5dGVz" }, { "ts", 1'790'000'000'000 }, { "tags", Json::array({ "tagA", 7 }) },
        { "h", "hello" } };
    const Json built = oracle(request);
    const QString text = qstr(built.value("text", ""));
    // The id is worked out from the knock's text alone, so both sides arrive at the same one
    // without sending it.
    EXPECT_EQ(Discovery::knockId(text), qstr(built.value("id", "")));
    const std::optional<Json> payload = Discovery::openKnock(receiver, text);
    ASSERT_TRUE(payload);
    EXPECT_EQ((*payload)["h"], "hello");
    // Opening needs only the receiver's key pair and does not say who wrote the knock. That is
    // this second step, which must be given the public key of the supposed sender and fails for
    // any other.
    EXPECT_TRUE(Discovery::knockAuthentic(receiver, sender.publicKey(), *payload));
    EXPECT_FALSE(Discovery::knockAuthentic(receiver, X25519KeyPair::generate().publicKey(), *payload));
    EXPECT_FALSE(Discovery::openKnock(X25519KeyPair::generate(), text));
    // Swaps the four-character prefix and leaves the rest as it was, so a knock with another
    // version mark must be refused before its content counts.
    EXPECT_FALSE(Discovery::openKnock(receiver, u"kn2."_s + text.mid(4)));
    // Keeps the prefix and 80 characters after it, so the text starts correctly but ends too
    // early.
    EXPECT_FALSE(Discovery::openKnock(receiver, text.left(4 + 80)));

    // A code of 31 bytes is not authentic, though it is the right code's start.
    request["codeBytes"] = 31;
    // Uses the same request with only the code's length changed. The knock still opens, so the
    // refusal below comes from the code check, which must compare the full length.
    const std::optional<Json> cut = Discovery::openKnock(receiver, qstr(oracle(request).value("text", "")));
    ASSERT_TRUE(cut);
    EXPECT_FALSE(Discovery::knockAuthentic(receiver, sender.publicKey(), *cut));
}

TEST(DiscoveryApiClient, slots_refusals_and_pages_as_the_relay_answers_them)
{
    DiscoveryRelay relay;
    std::vector<Json> beaconBodies;
    std::optional<int> pageRows;
    relay.server.addHook([&](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        // Keeps the body of each PUT and then lets the request continue, so the test can look at
        // what the client really sent.
        if (request.path == u"/api/discovery/beacon" && request.method == "PUT")
            beaconBodies.push_back(parseJson(request.body));
        // The special answers are picked by marks in the request body. The token of 43 times "A"
        // and its box contain none of them, so those requests reach the real relay.
        if (request.path == u"/api/discovery/beacon" && request.body.contains("EEEEEEEE"))
            return relay::HookAction::answer(relay::RelayResponse::json(409, Json { { "error", "" } }));
        if (request.path == u"/api/discovery/beacon" && request.body.contains("NNNNNNNN"))
            return relay::HookAction::answer(relay::RelayResponse::empty(503));
        if (request.path == u"/api/discovery/blind_sign" && request.body.contains("\"teapot\""))
            return relay::HookAction::answer(relay::RelayResponse::text(429, "slow down"));
        // While `pageRows` is empty the relay answers itself. Once set, the first page has that
        // many rows and names the next one; any later page is empty and has no "next".
        if (request.path == u"/api/discovery/beacons" && pageRows) {
            const qint64 since = request.query.queryItemValue(u"since"_s).toLongLong();
            Json rows = Json::array();
            for (int i = 0; i < (since == 0 ? *pageRows : 0); ++i)
                rows.push_back(Json { { "id", i + 1 }, { "t", "T" + std::to_string(i) }, { "b", "B" } });
            Json body { { "beacons", rows } };
            if (since == 0)
                body["next"] = *pageRows;
            return relay::HookAction::answer(relay::RelayResponse::json(200, body));
        }
        return std::nullopt;
    });
    const DiscoveryApi api = relay.api();
    // Token and box only have the right lengths, 43 characters and 110 bytes. That is enough here,
    // because the relay takes them without being able to check their content.
    const QString token = QString(43, u'A');
    const QString box = Discovery::b64(QByteArray(110, 'b'));
    EXPECT_EQ(await(api.putBeaconAt(DiscoveryRelay::kToken, token, box, 0)), std::nullopt);
    // The same token in a second slot is refused, so one account cannot fill both slots with one
    // number.
    EXPECT_EQ(await(api.putBeaconAt(DiscoveryRelay::kToken, token, box, 1)), std::optional(u"same_number"_s));
    // Counted before the refused calls below, which would add their own bodies to the list.
    ASSERT_EQ(beaconBodies.size(), 2u);
    // Slot 0 is left out of the body and other slots are named, so a missing slot has to be read
    // as 0.
    EXPECT_FALSE(beaconBodies[0].contains("slot"));
    EXPECT_EQ(beaconBodies[1]["slot"], 1);
    // The relay refuses a token of the wrong length with a reason of its own, and the client
    // passes that reason on as it is.
    EXPECT_EQ(await(api.putBeaconAt(DiscoveryRelay::kToken, u"short"_s, box, 0)), std::optional(u"bad_beacon"_s));
    // Without a reason of the relay's own, the status stands for it.
    EXPECT_EQ(await(api.putBeaconAt(DiscoveryRelay::kToken, QString(43, u'E'), box, 0)), std::optional(u"http_409"_s));
    // This answer has no body at all, so the status is the only thing the client can report.
    EXPECT_EQ(await(api.putBeaconAt(DiscoveryRelay::kToken, QString(43, u'N'), box, 0)), std::optional(u"http_503"_s));
    EXPECT_EQ(await(api.putBeaconAt(u"nobody"_s, token, box, 0)), std::optional(u"unauthorized"_s));
    EXPECT_TRUE(await(api.deleteBeacon(DiscoveryRelay::kToken, 0)));
    // Unlike putBeaconAt, deleting tells only whether it worked; the relay's reason is not passed
    // on.
    EXPECT_FALSE(await(api.deleteBeacon(u"nobody"_s, std::nullopt)));

    // A 429 that is not JSON still means the allowance, with none reported.
    try {
        await(api.blindSign(DiscoveryRelay::kToken, { u"teapot"_s }));
        FAIL() << "no failure";
    } catch (const DiscoveryBudget& budget) {
        EXPECT_EQ(budget.budget(), 0);
        EXPECT_STREQ(budget.what(), "DiscoveryBudget(0/day)");
    }

    // A full page asks for the next one; a page without "next" ends the walk.
    for (const int rows : { 5000, 4999 }) {
        SCOPED_TRACE(rows);
        pageRows = rows;
        // The log keeps the requests of the whole test, so only entries from here on belong to
        // this walk.
        const size_t before = relay.server.log().size();
        int seen = 0;
        await(api.walkBeacons(DiscoveryRelay::kToken, [&seen](const QString&, const QString&) { ++seen; }));
        EXPECT_EQ(seen, rows);
        size_t pages = 0;
        for (size_t i = before; i < relay.server.log().size(); ++i)
            pages += relay.server.log()[i].value("path", "") == "/api/discovery/beacons" ? 1 : 0;
        EXPECT_EQ(pages, rows == 5000 ? 2u : 1u);
    }
    const BeaconPage page = await(api.beacons(DiscoveryRelay::kToken, 7));
    // A page asked for from 7 comes back without a "next", and the client then reports the 7 it
    // was given. The position never falls back to 0, so a later call carries on from the same
    // place.
    EXPECT_EQ(page.next, 7);
}

} // namespace
} // namespace velkani
