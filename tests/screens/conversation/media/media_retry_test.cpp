// Media the relay once failed to give is marked gone, and the placeholders
// say "Tap to retry". A tap fetches it again over the send road to the
// local relay, which holds the blob once more: the voice-note card, the
// photo placeholder and the document card each turn into their media, and
// the gone mark is cleared in the store.

#include "app/crypto/media/media_seal.h"
#include "app/net/relay/relay_api.h"
#include "app/screens/conversation/bodies/card_body_facts.h"
#include "app/screens/conversation/media/pending_media_facts.h"
#include "app/screens/conversation/media/voice_note.h"
#include "tests/screens/conversation/composer_road_fixture.h"
#include "tests/screens/ffmpeg_media.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class GoneMediaTest : public ComposerRoadFixture {
protected:
    void SetUp() override
    {
        if (!ffmpegInstalled())
            VELKANI_SKIP_OR_FAIL("ffmpeg is needed to make the voice note");
        SendRoadTest::SetUp();
        if (HasFatalFailure())
            return;
        openChat();
    }

    // A 2 s tone as AAC in M4A.
    QByteArray toneM4a()
    {
        const QString path = m_work.filePath(u"tone.m4a"_s);
        EXPECT_TRUE(makeTestTone(path, 2));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    static QByteArray jpeg()
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return bytes;
    }

    // A message of the peer's whose sealed blob the relay holds, marked gone
    // as after a failed fetch.
    Message goneFromPeer(const QString& id, MediaKind kind, const QByteArray& plain, const QString& name = {})
    {
        const SealedMedia sealed = await(MediaCrypto::seal(plain));
        const RelayApi api(relay().mainUrl());
        Message message(id, false, QString(), 1000);
        message.setSenderId(m_peer.id);
        message.setWireId(u"w-"_s + id);
        message.setMediaKind(kind);
        if (!name.isEmpty())
            message.setMediaName(name);
        message.setMediaSize(plain.size());
        message.setBlobId(await(api.uploadBlob(m_peer.token, u"application/octet-stream"_s, sealed.blob)));
        message.setMediaKey(sealed.keyB64);
        message.setMediaGone(true);
        chat(kPeerChat).messages().append(message);
        EXPECT_TRUE(await(state().messageStore().insertMessage(kPeerChat, message)));
        return message;
    }

    // The stored row has its file and no gone mark.
    void expectStoredHere(const QString& id)
    {
        const QList<Message> stored = storedIn(kPeerChat);
        const auto it = std::find_if(stored.begin(), stored.end(), [&](const Message& m) { return m.id() == id; });
        ASSERT_NE(it, stored.end());
        EXPECT_FALSE(it->mediaGone());
        EXPECT_TRUE(it->mediaPath().has_value());
    }

    QTemporaryDir m_work;
};

TEST_F(GoneMediaTest, a_retry_fetches_the_note_again_and_the_card_prepares_it)
{
    const Message note = goneFromPeer(u"in-voice-1"_s, MediaKind::voice, toneM4a());
    VoiceNotePlayer card;
    card.setContactId(kPeerChat);
    card.setMessageId(note.id());
    EXPECT_TRUE(card.gone());
    EXPECT_FALSE(card.hasFile());
    EXPECT_EQ(card.statusText(), u"Unavailable · tap to retry"_s);

    card.retry();
    // A second tap while the fetch runs starts no second one.
    card.retry();
    VELKANI_WAIT_TRUE(card.hasFile());
    EXPECT_FALSE(card.gone());
    // The card prepares itself once the note is here, without another tap.
    VELKANI_WAIT_TRUE(!card.copyPath().isEmpty());
    VELKANI_WAIT_TRUE(card.statusText() == u"0:02"_s);
    EXPECT_EQ(count(u"media"_s, u"download_ok"), 1u);
    expectStoredHere(note.id());
}

TEST_F(GoneMediaTest, a_tap_on_a_gone_photo_or_document_fetches_it_again)
{
    const Message photo = goneFromPeer(u"in-photo-1"_s, MediaKind::image, jpeg());
    PendingMediaFacts placeholder;
    placeholder.setContactId(kPeerChat);
    placeholder.setMessageId(photo.id());
    EXPECT_EQ(placeholder.phase(), u"gone"_s);
    placeholder.fetch();
    VELKANI_WAIT_TRUE(state().loadedMessage(kPeerChat, photo.id())->mediaPath().has_value());
    EXPECT_NE(placeholder.phase(), u"gone"_s);
    expectStoredHere(photo.id());

    const Message doc = goneFromPeer(u"in-doc-1"_s, MediaKind::file, "plain text, twelve words of it", u"notes.txt"_s);
    CardBodyFacts card;
    card.setContactId(kPeerChat);
    card.setMessageId(doc.id());
    EXPECT_EQ(card.line(), u"Unavailable · tap to retry"_s);
    card.fetchDocument();
    VELKANI_WAIT_TRUE(card.hasFile());
    EXPECT_NE(card.line(), u"Unavailable · tap to retry"_s);
    expectStoredHere(doc.id());
    EXPECT_EQ(count(u"media"_s, u"download_ok"), 2u);
}

} // namespace
} // namespace velkani::test
