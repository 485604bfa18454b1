// The incoming special kinds over the whole inbound road: peers' payments,
// reactions, contacts and locations through the local relay to stored
// messages of their own kind, stories into the stories table, and face cards
// and pictures downloaded from the relay's blobs within their caps.

#include "app/crypto/media/media_seal.h"
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/expressive/face_set.h"
#include "app/models/story_item.h"
#include "app/net/relay/relay_api.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/media/media_family.h"
#include "tests/state/road_fixture.h"
#include "tests/state/social/pack_publisher.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// 512 * 1024 bytes. The face test sends a set of exactly this size and announces one byte more;
// the avatar test pads a picture beyond it.
constexpr qint64 kCap = 524288;

// Fixture that starts from a booted account and adds one-line helpers for sending a payload as a
// peer, reading back what was stored and building blobs and pictures.
class SpecialKindsTest : public RoadTest {
protected:
    void SetUp() override
    {
        // The base registers the account and restarts the state without loading it, so boot() has
        // to follow before a test can read conversations or the store.
        RoadTest::SetUp();
        boot();
    }
    // The peer's payload with a wire id, delivered and handled.
    void sendKind(PeerSide& side, Json payload)
    {
        // deliver() returns the relay's id for the queued item, and the wait ends once an ack
        // frame names that id. The tests read the store straight after this call, so they rely on
        // the ack coming after the handling. Downloads are awaited separately.
        const QString id = deliver(side.peer->id, envelope(side, payload));
        VELKANI_WAIT_EQ(acksOf(id), 1u);
    }
    // No conversation and an empty conversation both give an empty list, so a test that must tell
    // them apart asks chatWith() itself.
    QList<Message> storedFrom(const QString& account)
    {
        Conversation* chat = chatWith(account);
        return chat ? storedIn(chat->contact().id()) : QList<Message>();
    }
    // The peer's bytes sealed and uploaded as a blob: {"blobId", "key"}.
    Json upload(const RelayPeer& peer, const QByteArray& plain)
    {
        // Only the sealed blob goes to the relay. The key returns to the caller, who sends it
        // inside the peer's encrypted payload next to the blob id.
        const SealedMedia sealed = await(MediaCrypto::seal(plain));
        const RelayApi api(relay().mainUrl());
        const QString blobId = await(api.uploadBlob(peer.token, u"application/octet-stream"_s, sealed.blob));
        return Json { { "blobId", blobId }, { "key", sealed.keyB64 } };
    }
    // Counts over the relay's whole log with no starting mark, so callers take the number
    // beforehand and compare the difference.
    size_t blobDownloads()
    {
        size_t n = 0;
        for (const Json& line : relay().server->log()) {
            // The defaults let log lines without these fields fall through as no match instead of
            // throwing.
            if (line.value("kind", "") == "http" && line.value("method", "") == "GET"
                && line.value("path", "").starts_with("/api/blobs/"))
                ++n;
        }
        return n;
    }
    static QByteArray png(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    // A PNG whose header announces `side` by `side` pixels over a 1 by 1 image.
    static QByteArray hugePng(quint32 side)
    {
        // Starts from a real picture and rewrites only the header, so the file stays tiny while
        // its announced size is enormous.
        QByteArray bytes = png(1, 1);
        // The IHDR chunk: length at 8, type at 12, width and height at 16.
        for (int i = 0; i < 4; ++i) {
            // PNG numbers are big-endian: a side of 100000 is 0x000186A0 and is written as 00 01
            // 86 A0.
            bytes[16 + i] = char((side >> (24 - 8 * i)) & 0xff);
            bytes[20 + i] = char((side >> (24 - 8 * i)) & 0xff);
        }
        // A PNG chunk's checksum covers its type and data, here 4 + 13 = 17 bytes from offset 12,
        // and sits right behind them at 29. With the old checksum a decoder could reject the file
        // as damaged, and the dimensions would go untested.
        const quint32 crc = crc32(bytes.mid(12, 17));
        for (int i = 0; i < 4; ++i)
            bytes[29 + i] = char((crc >> (24 - 8 * i)) & 0xff);
        return bytes;
    }
    // The CRC-32 that PNG uses, computed bit by bit without a table: it starts from all ones and
    // inverts the result at the end.
    static quint32 crc32(const QByteArray& data)
    {
        quint32 crc = 0xffffffffu;
        for (const char c : data) {
            crc ^= quint8(c);
            // When the low bit is set, 0 - 1 wraps to all ones and the polynomial is mixed in;
            // when it is clear, the mask is zero and the step is a plain shift.
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }
};

// Runs a table of valid payloads through one peer and checks the row each leaves: kind, canonical
// text and expiry.
TEST_F(SpecialKindsTest, each_kind_is_stored_with_its_text_media_kind_and_expiry)
{
    const QString account = u"0123abcd-0000-4000-8000-00000000beef"_s;
    struct Case {
        const char* name;
        Json payload;
        MediaKind kind;
        QString text;
        // Time from arrival to expiry; 0 stands for a message that never expires, even if its
        // payload carried a ttl, as the payment's does.
        qint64 lifetimeMs;
    };
    // One hour ahead. A live location carries its end as an absolute time in milliseconds, and the
    // same number reappears at the end of the stored text.
    const qint64 future = Clock::instance().nowMs() + 3600000;
    // Coordinates are stored with six decimals, so lon 2 becomes 2.000000. A ttl is in seconds, so
    // 30 gives 30000 ms. The payment's numeric amount 12.5 is stored as the string "12.5".
    const std::vector<Case> cases {
        { "location", { { "loc", { { "lat", 1.5 }, { "lon", 2 } } } }, MediaKind::location, u"1.500000,2.000000"_s, 0 },
        { "live 0 is plain", { { "loc", { { "lat", 1.5 }, { "lon", 2 }, { "live", 0 } } } }, MediaKind::location,
            u"1.500000,2.000000"_s, 0 },
        { "live location", { { "loc", { { "lat", -3.25 }, { "lon", 4 }, { "live", future } } }, { "ttl", 30 } },
            MediaKind::location, u"-3.250000,4.000000,live,"_s + QString::number(future), 30000 },
        { "payment request, never expiring", { { "pay", { { "vpa", "fay@bank" }, { "am", 12.5 } } }, { "ttl", 30 } },
            MediaKind::pay, uR"({"vpa":"fay@bank","am":"12.5","note":"","paid":false})"_s, 0 },
        { "contact share", { { "cshare", { { "acc", account }, { "label", "Ann" } } }, { "ttl", 30 } },
            MediaKind::contact, u"{\"acc\":\""_s + account + uR"(","label":"Ann"})"_s, 30000 },
        { "expression", { { "mm", { { "p", "pack_1" }, { "t", "wave" }, { "i", "f2" } } }, { "ttl", 30 } },
            MediaKind::expression, uR"({"p":"pack_1","t":"wave","i":"f2"})"_s, 30000 },
    };
    PeerSide bob = peer();
    // Numbers the wire ids and doubles as the expected running total, since all cases share one
    // chat: after the third case there must be exactly three messages and three receipts.
    int wire = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json payload = c.payload;
        const QString mid = u"w%1-bob"_s.arg(++wire);
        payload["mid"] = mid;
        // Read before sending and later compared exactly, which works only while the clock stands
        // still during the delivery.
        const qint64 arrival = Clock::instance().nowMs();
        sendKind(bob, payload);
        const QList<Message> stored = storedFrom(bob.peer->id);
        // Stops the test here if a case stored nothing or stored twice, so that last() below is
        // this case's message and is not called on an empty list.
        ASSERT_EQ(stored.size(), wire);
        const Message& message = stored.last();
        EXPECT_EQ(message.wireId(), mid);
        EXPECT_FALSE(message.mine());
        EXPECT_EQ(message.mediaKind(), c.kind);
        EXPECT_EQ(message.text(), c.text);
        EXPECT_EQ(message.expiresAt(), c.lifetimeMs ? arrival + c.lifetimeMs : 0);
        EXPECT_EQ(count(u"msg"_s, u"receipt_out"), size_t(wire));
    }
    EXPECT_EQ(chatWith(bob.peer->id)->unread(), wire);
    EXPECT_EQ(count(u"msg"_s, u"recv"), 4u); // the locations and the payment
}

// Each payload breaks one field of a different kind. The message must leave no row, yet the peer
// still gets its receipt.
TEST_F(SpecialKindsTest, an_invalid_kind_stores_nothing_but_is_receipted)
{
    const std::vector<std::pair<const char*, Json>> cases {
        { "acc not an account id", { { "cshare", { { "acc", "not-an-id" } } } } },
        { "bad reaction reference", { { "mm", { { "p", "Pack!" }, { "t", "wave" }, { "i", "self" } } } } },
        { "payment without address", { { "pay", { { "vpa", "" }, { "am", 3 } } } } },
        { "latitude as text", { { "loc", { { "lat", "1.5" }, { "lon", 2 } } } } },
    };
    PeerSide bob = peer();
    size_t receipts = 0;
    for (const auto& [name, kind] : cases) {
        SCOPED_TRACE(name);
        Json payload = kind;
        // The counter is raised here, before the check below, so it is both this message's number
        // and the receipts expected so far.
        payload["mid"] = u"w%1-bob"_s.arg(++receipts);
        sendKind(bob, payload);
        EXPECT_TRUE(storedFrom(bob.peer->id).isEmpty());
        EXPECT_EQ(count(u"msg"_s, u"receipt_out"), receipts);
    }
}

// The same payload goes out as two separate relay items, so it is the repeated mid that has to
// stop the second row. The second receipt shows that the repeat was still answered.
TEST_F(SpecialKindsTest, a_repeated_wire_id_is_only_receipted_again)
{
    PeerSide bob = peer();
    const Json payload { { "loc", { { "lat", 1 }, { "lon", 2 } } }, { "mid", "w1-bob" } };
    sendKind(bob, payload);
    sendKind(bob, payload);
    EXPECT_EQ(storedFrom(bob.peer->id).size(), 1);
    EXPECT_EQ(count(u"msg"_s, u"receipt_out"), 2u);
}

TEST_F(SpecialKindsTest, a_story_is_kept_once_and_an_expired_one_dropped)
{
    PeerSide bob = peer();
    // One reading serves all stories, so the expected times can be compared exactly.
    const qint64 now = Clock::instance().nowMs();
    const Json story { { "story",
        { { "id", "00000000000000a1" }, { "kind", "text" }, { "text", "hi" }, { "ts", now - 5 } } } };
    sendKind(bob, story);
    sendKind(bob, story);
    // This one ended one millisecond ago and has its own id, so only its expiry can keep it out.
    sendKind(bob, Json { { "story", { { "id", "00000000000000a2" }, { "kind", "text" }, { "exp", now - 1 } } } });

    const std::vector<Json> rows = await(state().messageStore().loadStories());
    ASSERT_EQ(rows.size(), 1u);
    const StoryItem item = StoryItem::fromRow(rows[0]);
    EXPECT_EQ(item.id, u"00000000000000a1"_s);
    EXPECT_EQ(item.author, bob.peer->id);
    EXPECT_FALSE(item.mine);
    EXPECT_EQ(item.body, u"hi"_s);
    EXPECT_EQ(item.ts, now - 5);
    // Without an "exp" the story lasts 24 hours, counted from its arrival: counting from its ts
    // would give a value 5 ms lower.
    EXPECT_EQ(item.expires, now + 86400000);
    // Neither the repeat nor the expired story is logged as received, and no story is answered
    // with a receipt.
    EXPECT_EQ(count(u"story"_s, u"recv"), 1u);
    EXPECT_EQ(count(u"msg"_s, u"receipt_out"), 0u);
}

TEST_F(SpecialKindsTest, a_face_card_is_taken_up_to_the_cap_and_a_bad_size_never_downloaded)
{
    PeerSide bob = peer();
    // A photo set whose JPEG is padded so that the whole set is the cap.
    const auto photoSet = [](qsizetype photoBytes) {
        FaceSet set;
        // photoBytes includes the two bytes FF D8 that open a JPEG, so it must be at least 2.
        set.put(MmFaceMood::neutral, FaceCard(320, QByteArray("\xFF\xD8", 2) + QByteArray(photoBytes - 2, 'j')));
        return set.encode();
    };
    // photoSet(16).size() - 16 is what the encoding adds around a photo. If that were 100 bytes,
    // the photo would get 524288 - 100 = 524188. The next line checks that the addition stays the
    // same for the larger photo.
    const QByteArray faceSet = photoSet(kCap - photoSet(16).size() + 16);
    ASSERT_EQ(faceSet.size(), kCap);
    const Json blob = upload(*bob.peer, faceSet);
    const size_t before = blobDownloads();
    // The values just outside the accepted range. The blob itself is good, so a refusal can come
    // only from the announced size.
    for (const qint64 size : { qint64(0), kCap + 1 }) {
        Json face = blob;
        face["size"] = size;
        sendKind(bob, Json { { "face", face } });
    }
    EXPECT_EQ(blobDownloads(), before);

    Json face = blob;
    face["size"] = kCap;
    sendKind(bob, Json { { "face", face } });
    VELKANI_WAIT_EQ(count(u"mm"_s, u"peer_face_set"), 1u);
    // Counted from the same starting number, so a late download for either refused size would show
    // here too.
    EXPECT_EQ(blobDownloads(), before + 1);
    EXPECT_TRUE(state().inbound().peerPictures().hasFaceCard(bob.peer->id));
}

// The second set's length fields are true, 43 for its header and 4 for "nope", so it is the card's
// content that has to be refused.
TEST_F(SpecialKindsTest, a_malformed_face_set_is_logged_and_kept_nowhere)
{
    PeerSide bob = peer();
    // The old one-line header form, and a set whose only card is no card.
    for (const QByteArray& bytes : { QByteArray("VLKFS1\n{\"moods\":[\"neutral\"]}\n") + QByteArray(64, 'x'),
             QByteArray("VLKFS1\n") + FaceCard::_u32(43) + R"({"v":1,"style":"photo","moods":["neutral"]})"
                 + FaceCard::_u32(4) + "nope" }) {
        const size_t before = blobDownloads();
        // The true size is announced, so that the set passes the size check and is really
        // downloaded.
        Json face = upload(*bob.peer, bytes);
        face["size"] = bytes.size();
        sendKind(bob, Json { { "face", face } });
        VELKANI_WAIT_EQ(blobDownloads(), before + 1);
        // In the second round the first round's entry already satisfies this wait, which leaves
        // the second set to settle().
        VELKANI_WAIT_TRUE(!logged(u"error"_s, u"mm_face_download_fail").empty());
        settle();
    }
    // The log counts a repeat of the same error within its window instead of writing it again.
    const std::vector<std::string> failures = logged(u"error"_s, u"mm_face_download_fail");
    for (const std::string& failure : failures)
        EXPECT_EQ(failure, R"({"err":"NotAFaceSet: not a face set"})");
    // Nothing may remain in any of three places: no event in the log, no card in memory and no
    // file in the profile folder.
    EXPECT_EQ(count(u"mm"_s, u"peer_face_set"), 0u);
    EXPECT_FALSE(state().inbound().peerPictures().hasFaceCard(bob.peer->id));
    const std::optional<QString> profile = VelkaniStorage::instance().dirFor(u"profile");
    ASSERT_TRUE(profile);
    EXPECT_TRUE(QDir(*profile).entryList({ u"face_*"_s }, QDir::Files).isEmpty());
}

TEST_F(SpecialKindsTest, an_avatar_over_the_cap_or_with_huge_dimensions_is_refused)
{
    PeerSide bob = peer();
    // A valid picture followed by kCap zero bytes, so its length is over the cap whatever the 8 by
    // 8 image takes.
    QByteArray overCap = png(8, 8);
    overCap.append(QByteArray(kCap, '\0'));
    // The second picture is small in bytes but announces 100000 by 100000 pixels, about 40 GB at
    // four bytes each, so the byte cap alone would let it through.
    for (const QByteArray& bytes : { overCap, hugePng(100000) }) {
        const size_t before = blobDownloads();
        sendKind(bob, Json { { "profile", upload(*bob.peer, bytes) } });
        // No size is announced with a profile picture here, so both blobs are fetched once before
        // they are refused.
        VELKANI_WAIT_EQ(blobDownloads(), before + 1);
        settle();
    }
    EXPECT_EQ(count(u"profile"_s, u"peer_avatar_set"), 0u);
    EXPECT_FALSE(state().collections().peerAvatars.contains(bob.peer->id));

    // A good picture from the same peer is accepted, which shows that the refusals above came from
    // the pictures and do not shut the peer out.
    sendKind(bob, Json { { "profile", upload(*bob.peer, png(64, 64)) } });
    VELKANI_WAIT_EQ(count(u"profile"_s, u"peer_avatar_set"), 1u);
}

// Every profile message carries its sender's caller tune: a built-in tone
// becomes the ringback for calls to them, an empty or unknown one removes it.
TEST_F(SpecialKindsTest, a_profiles_caller_tune_is_kept_and_an_empty_or_unknown_one_forgets_it)
{
    PeerSide bob = peer();
    const QString& from = bob.peer->id;
    // The empty profile object names no blob, so these messages bring only the tune.
    const auto profileWith = [](const char* tune) { return Json { { "ct", tune }, { "profile", Json::object() } }; };
    sendKind(bob, profileWith("chime"));
    VELKANI_WAIT_EQ(count(u"profile"_s, u"peer_caller_tune"), 1u);
    EXPECT_EQ(state().calls().sounds()._ringbackFor(from), u"chime"_s);
    sendKind(bob, profileWith("chime"));
    sendKind(bob, profileWith("bells"));
    // The first "chime" is one event, its repeat adds none, and "bells" adds the second by
    // removing the tune.
    VELKANI_WAIT_EQ(count(u"profile"_s, u"peer_caller_tune"), 2u);
    EXPECT_EQ(state().calls().sounds()._ringbackFor(from), std::nullopt);

    sendKind(bob, profileWith("rise"));
    sendKind(bob, profileWith(""));
    // "rise" sets a tune again as the third event and the empty one removes it as the fourth.
    // Without "rise" there would be nothing left to remove.
    VELKANI_WAIT_EQ(count(u"profile"_s, u"peer_caller_tune"), 4u);
    EXPECT_FALSE(state().collections().peerCallerTunes.contains(from));
}

// A download that failed: the sender is asked for a fresh copy only when
// there is a conversation with it.
TEST_F(SpecialKindsTest, a_failed_picture_download_asks_a_known_peer)
{
    PeerSide known = peer();
    sendText(known, u"hello"_s, u"w1-known"_s);
    // sendText() does not wait for an ack, so the conversation has to be awaited before the
    // profile arrives.
    VELKANI_WAIT_TRUE(chatWith(known.peer->id) != nullptr);
    sendKind(known, Json { { "profile", { { "blobId", "no-such-blob" }, { "key", "AAAA" } } } });
    VELKANI_WAIT_EQ(count(u"error"_s, u"avatar_download_fail"), 1u);
    EXPECT_EQ(count(u"msg"_s, u"picture_req"), 1u);
}

// The same failing download without a text beforehand. The profile message must not open a
// conversation either.
TEST_F(SpecialKindsTest, a_failed_picture_download_never_asks_a_stranger)
{
    PeerSide stranger = peer();
    sendKind(stranger, Json { { "profile", { { "blobId", "no-such-blob" }, { "key", "AAAA" } } } });
    VELKANI_WAIT_EQ(count(u"error"_s, u"avatar_download_fail"), 1u);
    EXPECT_EQ(count(u"msg"_s, u"picture_req"), 0u);
    EXPECT_EQ(chatWith(stranger.peer->id), nullptr);
}

// Both reactions point to "self" and come from a peer whose face card was never sent. Both are
// stored, but only the first may trigger a picture request.
TEST_F(SpecialKindsTest, an_own_face_reaction_without_a_face_card_asks_for_it_once_per_run)
{
    PeerSide bob = peer();
    for (const char* mid : { "w1-bob", "w2-bob" }) {
        sendKind(bob, Json { { "mm", { { "p", "pack_1" }, { "t", "wave" }, { "i", "self" } } }, { "mid", mid } });
    }
    EXPECT_EQ(storedFrom(bob.peer->id).size(), 2);
    EXPECT_EQ(count(u"msg"_s, u"picture_req"), 1u);
    // Asserted first because at() on a missing account would throw.
    ASSERT_TRUE(state().specialKinds().moods().contains(bob.peer->id));
    EXPECT_TRUE(state().specialKinds().moods().at(bob.peer->id).ref.isSelf());
}

TEST_F(SpecialKindsTest, a_contact_s_mood_needs_its_face_card_and_the_template_s_expression_data)
{
    // Two stickers of one character: "cheer" carries expression data, "wave" none.
    const auto sticker = [](const char* id, bool expr) {
        Json t { { "id", id }, { "kind", "sticker" }, { "character", "bo" }, { "file", "wave.webp" }, { "n", 1 },
            { "fps", 0 }, { "w", 64 }, { "h", 64 }, { "tags", Json::array({ id }) },
            { "track", Json::array({ Json::array({ 32, 32, 10, 10, 0 }) }) } };
        if (expr)
            t["expr"] = Json::array({ Json::array({ 0.6, 0.2, 0, 0, 0, 0, 0, 0, 0, 0, 0 }) });
        return t;
    };
    // Offsets and lengths into the five bytes "ffwww" below: the face is the first two, the
    // sticker file the three after them. Both stickers share that one file.
    const Json files = Json::array(
        { { { "n", "bo_face.webp" }, { "o", 0 }, { "l", 2 } }, { { "n", "wave.webp" }, { "o", 2 }, { "l", 3 } } });
    const QByteArray pack = PackPublisher::get().sign(
        Json { { "v", 2 }, { "kind", "vuvaruzovu" }, { "id", "faces" }, { "name", "Faces" },
            { "characters", Json::array({ { { "id", "bo" }, { "name", "Bo" }, { "face", "bo_face.webp" } } }) },
            { "templates", Json::array({ sticker("cheer", true), sticker("wave", false) }) }, { "files", files } },
        QByteArrayLiteral("ffwww"));
    PackFamily& packs = state().media().packs();
    await(packs.installStickerPack(pack));
    // Without the installed pack the checks for a missing mood would pass for the wrong reason.
    ASSERT_NE(packs.mmPack(u"faces"_s), nullptr);

    PeerSide bob = peer();
    const QString from = bob.peer->id;
    const auto react = [&](const char* tmpl, const char* mid) {
        sendKind(bob, Json { { "mm", { { "p", "faces" }, { "t", tmpl }, { "i", "self" } } }, { "mid", mid } });
    };
    react("cheer", "w1-bob");
    EXPECT_FALSE(packs.mmMoodFor(from)) << "no face card of the contact";
    EXPECT_FALSE(await(packs.mmFaceFor(MmRef { u"faces"_s, u"cheer"_s, u"self"_s }, false))) << "no sender";

    FaceSet set;
    set.put(MmFaceMood::neutral, FaceCard(320, QByteArray("\xFF\xD8", 2) + QByteArray(14, 'j')));
    Json face = upload(*bob.peer, set.encode());
    face["size"] = set.encode().size();
    sendKind(bob, Json { { "face", face } });
    VELKANI_WAIT_EQ(count(u"mm"_s, u"peer_face_set"), 1u);
    // The reaction sent before the card now yields a mood without being sent again.
    ASSERT_TRUE(packs.mmMoodFor(from));
    EXPECT_EQ(packs.mmMoodFor(from)->ref.tmpl, u"cheer");

    react("wave", "w2-bob");
    // The newer reaction replaces "cheer" even though it has no expression data; the mood does not
    // fall back to the older one.
    EXPECT_FALSE(packs.mmMoodFor(from)) << "the template has no expression data";
    EXPECT_FALSE(packs.mmMoodFor(u"self"_s));
}

} // namespace
} // namespace velkani::test
