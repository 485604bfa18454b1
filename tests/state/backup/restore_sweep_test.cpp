// The sweep after a restore against the local relay: a restored message
// whose media did not come is fetched and opened; one the relay no longer
// holds, and one without a key, is marked gone; with the relay unreachable
// nothing is marked gone; at most 500 are handled.

#include "app/crypto/media/media_seal.h"
#include "app/data/message_store.h"
#include "app/net/relay/relay_api.h"
#include "app/state/backup/backup_family.h"
#include "relay/relay_server.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class RestoreSweepTest : public SendRoadTest {
protected:
    // A restored photo from the peer: stored and loaded, its file not here.
    Message restored(const QString& id, std::optional<QString> blobId, std::optional<QString> key)
    {
        Message message(id, false, QString(), 1000);
        message.setSenderId(m_peer.id);
        message.setWireId(u"w-"_s + id);
        message.setMediaKind(MediaKind::image);
        message.setBlobId(std::move(blobId));
        message.setMediaKey(std::move(key));
        chat(kPeerChat).messages().append(message);
        EXPECT_TRUE(await(state().messageStore().insertMessage(kPeerChat, message)));
        return message;
    }
    bool goneAt(const QString& id)
    {
        for (const Message& m : await(state().messageStore().loadAllMessages(kPeerChat))) {
            if (m.id() == id)
                return m.mediaGone();
        }
        return false;
    }
    // m1, a photo the relay holds, and m2, whose blob the relay never had; returns m1's blob id.
    QString restoredHeldAndLost()
    {
        const SealedMedia sealed = await(MediaCrypto::seal("photo bytes"));
        const RelayApi api(relay().mainUrl());
        const QString blob = await(api.uploadBlob(m_peer.token, u"application/octet-stream"_s, sealed.blob));
        restored(u"m1"_s, blob, sealed.keyB64);
        restored(u"m2"_s, u"0123456789abcdef0123456789abcdef"_s, sealed.keyB64);
        return blob;
    }
    // Runs the sweep until it logs; the fetch pauses between its tries on the process clock.
    void sweep()
    {
        auto sweeping = state().backup()._sweepRestoredMedia();
        EXPECT_TRUE(waitUntil(
            [&] {
                m_clock.advance(std::chrono::milliseconds(100));
                return count(u"backup"_s, u"restore_media_sweep") == 1;
            },
            std::chrono::seconds(30)));
    }
};

TEST_F(RestoreSweepTest, missing_media_is_fetched_and_what_the_relay_lost_is_marked_gone)
{
    const QString blob = restoredHeldAndLost();
    restored(u"m3"_s, blob, std::nullopt);

    sweep();
    EXPECT_EQ(logged(u"backup"_s, u"restore_media_sweep"), std::vector<std::string> { R"({"n":3,"ok":1,"gone":2})" });
    const Message* fetched = nullptr;
    for (const Message& m : chat(kPeerChat).messages())
        fetched = m.id() == u"m1" ? &m : fetched;
    ASSERT_TRUE(fetched && fetched->mediaPath());
    EXPECT_EQ(await(MediaCrypto::open(
                  [&] {
                      QFile file(*fetched->mediaPath());
                      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                  }(),
                  *fetched->mediaKey())),
        "photo bytes");
    EXPECT_FALSE(goneAt(u"m1"_s));
    EXPECT_TRUE(goneAt(u"m2"_s)) << "the relay answered 404";
    EXPECT_TRUE(goneAt(u"m3"_s)) << "no key";
}

TEST_F(RestoreSweepTest, without_a_network_nothing_is_marked_gone)
{
    restoredHeldAndLost();
    // Every blob request is cut off unanswered, as on a network that is down.
    relay().server->addHook([](const relay::RelayRequest& r) -> std::optional<relay::HookAction> {
        return r.path.startsWith(u"/api/blobs/") ? std::optional(relay::HookAction::drop()) : std::nullopt;
    });

    sweep();
    EXPECT_EQ(logged(u"backup"_s, u"restore_media_sweep"), std::vector<std::string> { R"({"n":2,"ok":0,"gone":0})" });
    EXPECT_GT(count(u"error"_s, u"download_fail"), 2u) << "each fetch tried again";
    EXPECT_FALSE(goneAt(u"m1"_s)) << "the relay holds it";
    EXPECT_FALSE(goneAt(u"m2"_s)) << "no answer is not a 404";
    for (const Message& m : chat(kPeerChat).messages())
        EXPECT_FALSE(m.mediaGone()) << m.id().toStdString();
}

TEST_F(RestoreSweepTest, six_hundred_missing_files_stop_at_five_hundred)
{
    for (int i = 0; i < 600; ++i) {
        Message message(u"k"_s + QString::number(i), false, QString(), 1000 + i);
        message.setMediaKind(MediaKind::image);
        chat(kPeerChat).messages().append(message);
    }
    await(state().backup()._sweepRestoredMedia());
    EXPECT_EQ(logged(u"backup"_s, u"restore_media_sweep"),
        std::vector<std::string> { R"({"n":500,"ok":0,"gone":500,"capped":true})" });
}

} // namespace
} // namespace velkani::test
