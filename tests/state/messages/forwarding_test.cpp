// Forwarding against the local relay: received media sealed in this
// account's file store forwarded to the peer as new items one hop further
// under a new blob and key, as read from the media maps the session layer
// is given and the blobs the relay keeps; albums forwarded as albums of the
// members left; refused and unforwardable kinds left behind with their
// reason; and no plain temporary copy left in the private folder.
#include "app/crypto/media/media_seal.h"
#include "app/crypto/media/media_v2_key.h"
#include "app/crypto/primitives/random.h"
#include "app/data/velkani_storage.h"
#include "app/expressive/mm_ref.h"
#include "app/state/messages/messages_family.h"
#include "app/state/relay/relay_family.h"
#include "app/state/wire/message_payload.h"
#include "tests/state/media_test_support.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <functional>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class ForwardingTest : public SendRoadTest {
protected:
    // A message the other peer sent in its chat, with its media sealed into
    // this account's file store, placed in memory and in the store.
    Message received(MediaKind kind, const QByteArray& plain = {}, const QString& text = QString())
    {
        const QString n = QString::number(++m_made);
        Message m(u"m-src"_s + n, false, text, m_clock.nowMs() + m_made);
        m.setWireId(u"w-src"_s + n);
        m.setMediaKind(kind);
        m.setStatus(MessageStatus::read);
        if (!plain.isEmpty()) {
            const std::optional<SealedFile> sealed
                = await(VelkaniStorage::instance().sealAndWrite(u"media"_s, u"in_"_s + n + u".enc"_s, plain));
            if (!sealed) {
                ADD_FAILURE() << "sealing failed";
                return m;
            }
            m.setMediaPath(sealed->path);
            m.setMediaKey(sealed->keyB64);
            m.setBlobId(u"blob-src"_s + n);
            m.setMediaSize(plain.size());
            m_sourceKeys.append(sealed->keyB64);
            m_sourcePlains.append(plain);
        }
        return m;
    }
    Message photo(const QByteArray& plain, int hops = 0, const QString& caption = QString())
    {
        Message m = received(MediaKind::image, plain, caption);
        m.setContentType(u"image/jpeg"_s);
        m.setMediaName(u"beach.jpg"_s);
        m.setForwardHops(hops);
        return m;
    }
    // Three photos of one album; `keep` says which members stay undeleted.
    QList<Message> album(std::array<bool, 3> keep)
    {
        const QString albumId = u"srcAlbum"_s + QString::number(++m_albums).rightJustified(8, u'0');
        QList<Message> members;
        for (qint64 i = 0; i < 3; ++i) {
            Message m = photo(randomBytes(900 + i), static_cast<int>(i), i == 0 ? u"trip"_s : QString());
            m.setAlbumId(albumId);
            m.setAlbumIdx(i);
            m.setAlbumN(3);
            m.setDeleted(!keep[static_cast<size_t>(i)]);
            members.append(m);
        }
        return members;
    }
    // Puts the messages into the other peer's chat; the first as it is shown there.
    Message place(const QList<Message>& messages)
    {
        for (const Message& m : messages) {
            chat(kTimedChat).messages().append(m);
            EXPECT_TRUE(await(state().messageStore().insertMessage(kTimedChat, m)));
        }
        return chat(kTimedChat).messages().at(chat(kTimedChat).messages().size() - messages.size());
    }
    ForwardOutcome forwardToPeer(const Message& message)
    {
        return await(state().messages().forwardMessage(chat(kPeerChat), message));
    }
    static QStringList tmpFiles()
    {
        return QDir(VelkaniStorage::instance().dirFor(u"tmp").value_or(QString())).entryList(QDir::Files);
    }
    static QString text(const Json& map, const char* key) { return qstr(map.value(key, std::string())); }

    int m_made = 0;
    int m_albums = 0;
    QStringList m_sourceKeys;
    QList<QByteArray> m_sourcePlains;
};

TEST_F(ForwardingTest, forward_table_sends_new_items_one_hop_further_and_leaves_the_rest_with_its_reason)
{
    struct Expected {
        int fwdn;
        // The album size on the wire; 0 for a lone item.
        int albumN;
        QString caption;
        const char* kind = "image";
    };
    struct Row {
        const char* name;
        std::function<Message()> source;
        std::vector<Expected> media;
        QList<ForwardLeftReason> left;
        bool refusalLogged = false;
    };
    const QByteArray plain = randomBytes(3000);
    const std::vector<Row> rows = {
        { "a received photo with one hop loses its caption", [&] { return place({ photo(plain, 1, u"look"_s) }); },
            { { 2, 0, QString() } }, {} },
        { "fw false",
            [&] {
                Message m = photo(plain, 1);
                m.setPerms(kDenyForward);
                return place({ m });
            },
            {}, { ForwardLeftReason::forwardRefused }, true },
        { "an album of three with one deleted",
            [&] {
                return place(album({ true, false, true }));
            },
            { { 3, 2, u"trip"_s }, { 3, 2, QString() } }, {} },
        { "an album with one member left",
            [&] {
                return place(album({ true, false, false }));
            },
            { { 1, 0, QString() } }, {} },
        { "an album whose sender refused one member",
            [&] {
                QList<Message> members = album({ true, true, true });
                members[2].setPerms(kDenyForward);
                return place(members);
            },
            { { 2, 2, u"trip"_s }, { 2, 2, QString() } }, { ForwardLeftReason::forwardRefused }, true },
        { "an album with a view-once member",
            [&] {
                QList<Message> members = album({ true, true, true });
                members[1].setViewOnce(true);
                return place(members);
            },
            { { 3, 2, u"trip"_s }, { 3, 2, QString() } }, {} },
        { "a received video",
            [&] {
                Message m = received(MediaKind::video, plain);
                m.setContentType(u"video/mp4"_s);
                return place({ m });
            },
            { { 1, 0, QString(), "video" } }, {} },
        { "an album of a photo and a video",
            [&] {
                QList<Message> members = album({ true, true, false });
                members[1].setMediaKind(MediaKind::video);
                members[1].setContentType(u"video/mp4"_s);
                return place(members);
            },
            { { 2, 2, u"trip"_s }, { 2, 2, QString(), "video" } }, {} },
        { "a location", [&] { return place({ received(MediaKind::location, {}, u"1.500000,2.500000"_s) }); }, {},
            { ForwardLeftReason::kindNotForwarded } },
        { "a poll", [&] { return place({ received(MediaKind::poll, {}, u"{}"_s) }); }, {},
            { ForwardLeftReason::kindNotForwarded } },
        { "a payment", [&] { return place({ received(MediaKind::pay, {}, u"5"_s) }); }, {},
            { ForwardLeftReason::kindNotForwarded } },
        { "a deleted photo",
            [&] {
                Message m = photo(plain);
                m.setDeleted(true);
                return place({ m });
            },
            {}, { ForwardLeftReason::deleted } },
        { "a photo without its sealed copy",
            [&] {
                Message m = photo(plain);
                QFile::remove(*m.mediaPath());
                return place({ m });
            },
            {}, { ForwardLeftReason::notLocal } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_sealed.clear();
        m_sourceKeys.clear();
        m_sourcePlains.clear();
        const size_t refusalsBefore = count(u"trust"_s, u"forward_blocked");
        const Message source = row.source();

        const ForwardOutcome outcome = forwardToPeer(source);

        EXPECT_EQ(outcome.sent, static_cast<int>(row.media.size()));
        QList<ForwardLeftReason> left;
        for (const ForwardLeft& l : outcome.left)
            left.append(l.reason);
        EXPECT_EQ(left, row.left);
        EXPECT_EQ(count(u"trust"_s, u"forward_blocked") - refusalsBefore, row.refusalLogged ? 1u : 0u);

        // Two upload workers announce an album's items in either order.
        std::vector<Json> media = mediaFor(m_peer.id);
        std::stable_sort(media.begin(), media.end(),
            [](const Json& a, const Json& b) { return a.value("ai", 0) < b.value("ai", 0); });
        ASSERT_EQ(media.size(), row.media.size());
        QString albumId;
        for (size_t i = 0; i < media.size(); ++i) {
            SCOPED_TRACE(i);
            const Json& map = media[i];
            const Expected& want = row.media[i];
            EXPECT_EQ(map["kind"], want.kind);
            EXPECT_EQ(map["fwd"], true);
            EXPECT_EQ(map["fwdn"], want.fwdn);
            EXPECT_EQ(text(map, "text"), want.caption);
            EXPECT_EQ(map.contains("ab"), want.albumN > 0);
            if (want.albumN > 0) {
                EXPECT_EQ(map["an"], want.albumN);
                EXPECT_EQ(map["ai"], i);
                EXPECT_FALSE(text(map, "ab").startsWith(u"srcAlbum"_s)) << "a new album id";
                if (i > 0) {
                    EXPECT_EQ(text(map, "ab"), albumId);
                }
                albumId = text(map, "ab");
            }
            // A new key and blob: the relay's blob opens under the announced key, which is no
            // source's, to a source's plaintext.
            const QString key = text(map, "key");
            EXPECT_FALSE(m_sourceKeys.contains(key));
            EXPECT_FALSE(text(map, "blobId").startsWith(u"blob-src"_s));
            const std::optional<relay::StoredBlob> kept = relay().db->blob(text(map, "blobId"));
            ASSERT_TRUE(kept.has_value());
            EXPECT_TRUE(m_sourcePlains.contains(await(MediaCrypto::open(kept->data, key))));
        }
        EXPECT_EQ(tmpFiles(), QStringList());
    }
}

TEST_F(ForwardingTest, a_chunked_video_goes_by_the_large_road_from_a_copy_deleted_after)
{
    const QByteArray plain = randomBytes(2 * kMiB + 5);
    QTemporaryDir dir;
    const QString plainPath = dir.filePath(u"clip.mp4"_s);
    ASSERT_TRUE(writeFile(plainPath, plain));
    const QString sealedPath = *VelkaniStorage::instance().sealedBlobPath(u"media"_s, u"in_clip.mp4.enc"_s);
    const MediaV2Key sourceKey = await(MediaCryptoV2::sealFile(plainPath, sealedPath));
    Message video = received(MediaKind::video);
    video.setMediaPath(sealedPath);
    video.setMediaKey(sourceKey.encode());
    video.setContentType(u"video/mp4"_s);
    video.setMediaName(u"clip.mp4"_s);
    video.setMediaSize(plain.size());
    video.setBlobId(u"blob-src-v2"_s);
    video.setForwardHops(3);

    const ForwardOutcome outcome = forwardToPeer(place({ video }));

    EXPECT_EQ(outcome.sent, 1);
    EXPECT_TRUE(outcome.left.isEmpty());
    const std::vector<Json> media = mediaFor(m_peer.id);
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0]["kind"], "video");
    EXPECT_EQ(media[0]["v"], 2);
    EXPECT_EQ(media[0]["fwdn"], 4);
    EXPECT_EQ(media[0]["name"], "clip.mp4");
    const std::optional<MediaV2Key> key = MediaV2Key::fromWire(media[0]);
    ASSERT_TRUE(key.has_value());
    EXPECT_NE(key->key(), sourceKey.key());
    // What the recipient opens from the relay's blob with the announced key is the source.
    const std::optional<relay::StoredBlob> kept = relay().db->blob(text(media[0], "blobId"));
    ASSERT_TRUE(kept.has_value());
    const QString fetched = dir.filePath(u"fetched.enc"_s);
    const QString opened = dir.filePath(u"opened.mp4"_s);
    ASSERT_TRUE(writeFile(fetched, kept->data));
    await(MediaCryptoV2::openFile(fetched, opened, *key));
    EXPECT_EQ(sha256(fileBytes(opened)), sha256(plain));
    EXPECT_EQ(logged(u"msg"_s, u"forward"), std::vector<std::string> { R"({"kind":"video","v":2})" });
    EXPECT_EQ(tmpFiles(), QStringList());
}

TEST_F(ForwardingTest, a_voice_note_goes_from_a_copy_and_copies_the_roads_refuse_are_deleted_too)
{
    const QByteArray plain = randomBytes(4000);
    Message note = received(MediaKind::voice, plain);
    note.setContentType(u"audio/mp4"_s);
    note.setMediaName(u"voice.m4a"_s);

    ForwardOutcome outcome = forwardToPeer(place({ note }));

    EXPECT_EQ(outcome.sent, 1);
    std::vector<Json> media = mediaFor(m_peer.id);
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0]["kind"], "voice");
    EXPECT_EQ(media[0]["fwdn"], 1);
    EXPECT_EQ(await(MediaCrypto::open(relay().db->blob(text(media[0], "blobId"))->data, text(media[0], "key"))), plain);
    EXPECT_EQ(tmpFiles(), QStringList());

    // Over the relay's limit the voice road refuses the copy and leaves it on disk.
    m_sealed.clear();
    constexpr qint64 kLimit = 5 * kMiB;
    state().relay()._adoptMediaLimit(kLimit + 65536);
    ASSERT_EQ(state().relayMediaLimit(), kLimit);
    const Message big = place({ received(MediaKind::voice, randomBytes(kLimit + 1)) });
    outcome = forwardToPeer(big);

    EXPECT_EQ(outcome.sent, 0);
    EXPECT_EQ(outcome.left, (QList<ForwardLeft> { { big.id(), ForwardLeftReason::failed } }));
    EXPECT_TRUE(mediaFor(m_peer.id).empty());
    EXPECT_TRUE(state().takeSendNotice().has_value());
    EXPECT_EQ(tmpFiles(), QStringList());

    // So does the batch for an album's video: the photo goes alone.
    QList<Message> members = album({ true, true, false });
    members[1] = received(MediaKind::video, randomBytes(kLimit + 1));
    members[1].setContentType(u"video/mp4"_s);
    members[1].setAlbumId(members[0].albumId());
    members[1].setAlbumIdx(1);
    members[1].setAlbumN(3);
    const Message first = place(members);
    outcome = forwardToPeer(first);

    EXPECT_EQ(outcome.sent, 1);
    EXPECT_EQ(outcome.left, (QList<ForwardLeft> { { members[1].id(), ForwardLeftReason::failed } }));
    media = mediaFor(m_peer.id);
    ASSERT_EQ(media.size(), 1u);
    EXPECT_EQ(media[0]["kind"], "image");
    EXPECT_FALSE(media[0].contains("ab"));
    EXPECT_EQ(tmpFiles(), QStringList());
}

TEST_F(ForwardingTest, photos_files_and_album_members_the_roads_refuse_are_left_behind_not_counted)
{
    constexpr qint64 kLimit = 5 * kMiB;
    state().relay()._adoptMediaLimit(kLimit + 65536);
    ASSERT_EQ(state().relayMediaLimit(), kLimit);
    const QByteArray big = randomBytes(kLimit + 1);
    // An album of three photos whose members at `over` are above the limit.
    const auto albumOver = [&](std::vector<int> over) {
        QList<Message> members = album({ true, true, true });
        for (int i : over) {
            Message large = photo(big);
            large.setAlbumId(members[i].albumId());
            large.setAlbumIdx(i);
            large.setAlbumN(3);
            members[i] = large;
        }
        return members;
    };
    struct Row {
        const char* name;
        std::function<QList<Message>()> source;
        int sent;
        // Indices of the members left behind as failed.
        std::vector<int> refused;
    };
    const std::vector<Row> rows = {
        { "a photo over the limit", [&] { return QList<Message> { photo(big) }; }, 0, { 0 } },
        { "a file over the limit",
            [&] {
                Message file = received(MediaKind::file, big);
                file.setMediaName(u"big.bin"_s);
                return QList<Message> { file };
            },
            0, { 0 } },
        { "an album whose photos are all over the limit",
            [&] {
                return albumOver({ 0, 1, 2 });
            },
            0, { 0, 1, 2 } },
        { "an album with one photo over the limit", [&] { return albumOver({ 1 }); }, 2, { 1 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_sealed.clear();
        const QList<Message> members = row.source();
        const Message first = place(members);

        const ForwardOutcome outcome = forwardToPeer(first);

        EXPECT_EQ(outcome.sent, row.sent);
        QList<ForwardLeft> left;
        for (int i : row.refused)
            left.append({ members[i].id(), ForwardLeftReason::failed });
        EXPECT_EQ(outcome.left, left);
        EXPECT_EQ(mediaFor(m_peer.id).size(), size_t(row.sent));
        EXPECT_TRUE(state().takeSendNotice().has_value()) << "the refusal is told";
        EXPECT_EQ(tmpFiles(), QStringList());
    }
}

TEST_F(ForwardingTest, texts_keep_their_link_preview_and_cards_and_expressions_are_sent_again)
{
    const LinkPreview card(u"https://news.test/a"_s, u"news.test"_s, u"A"_s, u"About A"_s);
    const MmRef wave { u"party"_s, u"wave_2"_s, u"ada"_s };
    struct Row {
        const char* name;
        MediaKind kind;
        QString text;
        // The payload member that carries the copy and its value; none when nothing goes.
        const char* member;
        Json value;
    };
    const Row rows[] = {
        { "a text", MediaKind::none, u" see https://news.test/a "_s, "lp", card.toJson() },
        { "a blank text", MediaKind::none, u"  \n "_s, nullptr, {} },
        { "a contact card", MediaKind::contact, AppState::encodeContactCard(u"acc-robin-1"_s, u"Robin"_s), "cshare",
            Json { { "acc", "acc-robin-1" }, { "label", "Robin" } } },
        { "a card that does not read back", MediaKind::contact, u"nope"_s, nullptr, {} },
        { "an expression", MediaKind::expression, wave.encode(), "mm", wave.toWire() },
        { "an expression of its sender's own face", MediaKind::expression,
            MmRef { u"party"_s, u"wave_2"_s, u"self"_s }.encode(), nullptr, {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_sealed.clear();
        Message source = received(row.kind, {}, row.text);
        source.setForwardHops(2);
        source.setLinkPreview(card);

        const ForwardOutcome outcome = forwardToPeer(place({ source }));

        if (!row.member) {
            const std::vector<Json> sent = textsFor(m_peer.id);
            EXPECT_EQ(outcome.sent, 0);
            EXPECT_EQ(outcome.left, (QList<ForwardLeft> { { source.id(), ForwardLeftReason::nothingToSend } }));
            EXPECT_TRUE(sent.empty());
            continue;
        }
        EXPECT_EQ(outcome.sent, 1);
        EXPECT_TRUE(outcome.left.isEmpty());
        // A text leaves on its road after the forward returned.
        VELKANI_WAIT_EQ(textsFor(m_peer.id).size(), 1u);
        const std::vector<Json> sent = textsFor(m_peer.id);
        EXPECT_EQ(sent[0][row.member].dump(), row.value.dump());
        if (row.kind == MediaKind::none) {
            EXPECT_EQ(sent[0]["fwdn"], 3);
        }
        VELKANI_WAIT_EQ(last(kPeerChat).status(), MessageStatus::sent);
    }
}

} // namespace
} // namespace velkani::test
