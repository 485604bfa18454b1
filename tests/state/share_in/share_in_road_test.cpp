// Items shared into the app sent on the send road against the local relay,
// with the real encrypted database: albums with the share's joined captions,
// files one by one, texts, and what the host is told of each item when a
// chat is blocked, a copy has vanished or an item is too large.
#include "app/diag/event_log.h"
#include "app/state/contacts/contacts_family.h"
#include "app/state/media_send/media_limits.h"
#include "tests/state/media_test_support.h"
#include "tests/state/send_road_fixture.h"
#include "tests/state/share_in_support.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

// Hands items to the app through a fake host, sends them to chats and checks the outcome, the
// stored messages and what the host was told. SetUp() connects the fake source to the state,
// share() fills it and makes the state poll, and sendTo() sends what is pending and waits for the
// counts. The source then shows in acked and discarded how each item ended, which is why the tests
// keep their own pointer to it. Tests that really send finish with waitAllSent(), because the
// outcome can arrive before the uploads are answered.
class ShareInRoadTest : public SendRoadTest {
protected:
    void SetUp() override
    {
        SendRoadTest::SetUp();
        // A fatal failure in the base SetUp() returns from that function alone, so without this
        // check the lines below would go on with a state that may not exist.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_files.isValid());
        state().setShareInSource(m_source);
    }
    // A plain copy as the host leaves it for the app.
    QString copy(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_files.filePath(name);
        // An ASSERT cannot be used in a function that returns a value, so a failed write is
        // recorded and the path is returned all the same.
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    void share(QList<SharedItem> items)
    {
        // Replaces the host's whole list, so items of an earlier call are no longer offered; the
        // poll is what makes the state look at the new one.
        m_source->items = std::move(items);
        state().pollShareIn();
    }
    ShareInOutcome sendTo(const QStringList& chatIds)
    {
        QList<Conversation> chats;
        for (const QString& id : chatIds)
            chats.append(chat(id));
        return await(state().sendShareInTo(chats));
    }
    // Finds a stored message by its file name and answers the first match, so it suits tests whose
    // files have different names. The video test sends one file twice to a chat and counts
    // messages instead.
    std::optional<Message> storedNamed(const QString& chatId, const QString& name)
    {
        for (const Message& m : storedIn(chatId)) {
            if (m.mediaName() == name)
                return m;
        }
        return std::nullopt;
    }
    // Every media upload has had the relay's answer before the state goes.
    void waitAllSent(const QString& chatId)
    {
        VELKANI_WAIT_TRUE(std::all_of(chat(chatId).messages().begin(), chat(chatId).messages().end(),
            [](const Message& m) { return m.status() == MessageStatus::sent; }));
    }

    // The directory and the copies in it are deleted with the fixture, so nothing may need them
    // after the test body ends.
    QTemporaryDir m_files;
    std::shared_ptr<FedShareIn> m_source = std::make_shared<FedShareIn>();
};

TEST_F(ShareInRoadTest, photos_of_one_share_form_one_album_with_the_joined_captions_files_and_texts_go_alone)
{
    // The same JPEG bytes serve for all five photos, b2.png included; the items differ in id,
    // share, name, type and caption.
    const QByteArray photo = jpeg(8, 8);
    share({
        sharedFile(u"a1"_s, u"A"_s, copy(u"a1.jpg"_s, photo), u"image/jpeg"_s, u"one"_s),
        sharedFile(u"a2"_s, u"A"_s, copy(u"a2.jpg"_s, photo), u"image/jpeg"_s, u"  "_s),
        sharedFile(u"a3"_s, u"A"_s, copy(u"a3.jpg"_s, photo), u"image/jpeg"_s, u" three "_s),
        sharedFile(u"b1"_s, u"B"_s, copy(u"b1.jpg"_s, photo), u"image/jpeg"_s, u"pics"_s),
        sharedFile(u"b2"_s, u"B"_s, copy(u"b2.png"_s, photo), u"image/png"_s),
        sharedFile(u"doc"_s, u"B"_s, copy(u"doc.pdf"_s, "%PDF-1.4 shared"), u"application/pdf"_s, u"report"_s),
        sharedText(u"t1"_s, u" hello there "_s),
        sharedText(u"blank"_s, u"   "_s),
    });
    // The blank text is queued like the rest; it is turned away at the send, not at the poll.
    ASSERT_EQ(state().pendingShares().size(), 8);

    const ShareInOutcome outcome = sendTo({ kPeerChat });
    // Eight items minus the blank text give 7 sent, and the blank one does not count as failed.
    EXPECT_EQ(outcome, (ShareInOutcome { .sent = 7, .failed = 0, .notice = std::nullopt }));

    // Three photos of one share: one album of three, the caption on the first.
    std::vector<Message> album;
    for (const char* name : { "a1.jpg", "a2.jpg", "a3.jpg" }) {
        const std::optional<Message> m = storedNamed(kPeerChat, QString::fromLatin1(name));
        ASSERT_TRUE(m && m->albumId()) << name;
        album.push_back(*m);
    }
    for (const Message& m : album) {
        EXPECT_EQ(m.albumId(), album[0].albumId());
        EXPECT_EQ(m.albumN(), 3);
    }
    // The captions were "one", two spaces and " three ". Each is trimmed and blank ones are left
    // out before joining, so there is no empty line in the middle.
    EXPECT_EQ(album[0].text(), u"one\nthree"_s);
    // Two photos and a PDF: the photos as an album, the PDF as a file with its own caption.
    const std::optional<Message> b1 = storedNamed(kPeerChat, u"b1.jpg"_s);
    const std::optional<Message> b2 = storedNamed(kPeerChat, u"b2.png"_s);
    ASSERT_TRUE(b1 && b2 && b1->albumId());
    EXPECT_EQ(b1->albumN(), 2);
    EXPECT_EQ(b2->albumId(), b1->albumId());
    // Albums follow the share an item came from: photos of A and B stay apart although one call
    // sends them all.
    EXPECT_NE(b1->albumId(), album[0].albumId());
    // The joined caption takes in the PDF's "report" although the PDF is not part of the album;
    // the PDF carries the same text again as its own.
    EXPECT_EQ(b1->text(), u"pics\nreport"_s);
    const std::optional<Message> doc = storedNamed(kPeerChat, u"doc.pdf"_s);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->mediaKind(), MediaKind::file);
    EXPECT_FALSE(doc->albumId());
    EXPECT_EQ(doc->text(), u"report"_s);
    const QList<Message> stored = storedIn(kPeerChat);
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                  [](const Message& m) { return m.mediaKind() == MediaKind::none && m.text() == u"hello there"; }),
        1);
    // Three photos of A, two of B, the PDF and the trimmed text make seven.
    EXPECT_EQ(stored.size(), 7) << "the blank text is not sent";

    // The blank text is refused, not failed: discarded at the host, the rest acknowledged.
    EXPECT_EQ(m_source->discarded, QStringList { u"blank"_s });
    // Sorted because the order in which the host hears of the items is not part of the check.
    QStringList acked = m_source->acked;
    acked.sort();
    EXPECT_EQ(acked, (QStringList { u"a1"_s, u"a2"_s, u"a3"_s, u"b1"_s, u"b2"_s, u"doc"_s, u"t1"_s }));
    EXPECT_TRUE(state().pendingShares().isEmpty());
    EXPECT_EQ(logged(u"share_in"_s, u"sent"),
        std::vector<std::string> { Json({ { "n", 7 }, { "failed", 0 }, { "targets", 1 } }).dump() });
    waitAllSent(kPeerChat);
}

TEST_F(ShareInRoadTest, a_blocked_chat_fails_every_item_while_the_other_chat_gets_them_acknowledged)
{
    state().contacts().setBlocked(m_peer.id, true);
    share({
        sharedFile(u"p"_s, QString(), copy(u"p.jpg"_s, jpeg(8, 8)), u"image/jpeg"_s, u"look"_s),
        sharedText(u"t"_s, u"hi"_s),
    });

    const ShareInOutcome outcome = sendTo({ kPeerChat, kTimedChat });
    // The counts are per item and chat: two items for two chats make four, of which the blocked
    // chat fails two.
    EXPECT_EQ(outcome, (ShareInOutcome { .sent = 2, .failed = 2, .notice = u"You blocked :Pat."_s }));
    EXPECT_TRUE(storedIn(kPeerChat).isEmpty());
    const std::optional<Message> photo = storedNamed(kTimedChat, u"p.jpg"_s);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->text(), u"look"_s);
    EXPECT_EQ(storedIn(kTimedChat).size(), 2);
    QStringList acked = m_source->acked;
    acked.sort();
    // One chat that took an item is enough to acknowledge it, once; its failure in the blocked
    // chat does not get it discarded.
    EXPECT_EQ(acked, (QStringList { u"p"_s, u"t"_s }));
    EXPECT_TRUE(m_source->discarded.isEmpty());
    EXPECT_TRUE(state().pendingShares().isEmpty());
    waitAllSent(kTimedChat);
}

TEST_F(ShareInRoadTest, a_notice_left_by_an_earlier_send_neither_fails_the_share_nor_is_lost)
{
    // Left in the state before the share begins. A send that took any waiting notice for its own
    // would report these items as failed.
    state().setSendNotice(u"This photo is 60.0MB \u2014 the limit is 48MB."_s);
    share({ sharedFile(u"p"_s, QString(), copy(u"p.jpg"_s, jpeg(8, 8)), u"image/jpeg"_s),
        sharedFile(u"d"_s, QString(), copy(u"d.txt"_s, "notes"), u"text/plain"_s) });

    EXPECT_EQ(sendTo({ kPeerChat }), (ShareInOutcome { .sent = 2, .failed = 0, .notice = std::nullopt }));
    EXPECT_TRUE(m_source->discarded.isEmpty());
    // Taking the notice afterwards still gives the old sentence, so the share has neither used it
    // up nor replaced it.
    EXPECT_EQ(state().takeSendNotice(), u"This photo is 60.0MB \u2014 the limit is 48MB."_s);
    waitAllSent(kPeerChat);
}

TEST_F(ShareInRoadTest, an_item_that_cannot_go_is_refused_with_its_sentence_and_never_queued_again)
{
    const qint64 limit = state().relayMediaLimit();
    const QString vanished = copy(u"clip.mp4"_s, "not much of a video");
    // The item below keeps this path, so the send meets a file that was there when the host shared
    // it and is now gone.
    ASSERT_TRUE(QFile::remove(vanished));
    SharedItem big = sharedFile(u"big"_s, QString(), copy(u"big.bin"_s, "small on disk"), u"application/zip"_s);
    // One byte over the limit, while the file itself holds a few bytes: a check of the size on
    // disk would let it through. With a limit of 48 binary megabytes, 50331648 bytes, the sentence
    // would read 48.0MB against 48MB.
    big.size = limit + 1;
    struct Row {
        const char* name;
        SharedItem item;
        QString notice;
    };
    const Row rows[] = {
        { "a vanished copy", sharedFile(u"gone"_s, QString(), vanished, u"video/mp4"_s),
            u"The shared copy is gone \u2014 share it again."_s },
        // The host's size counts: binary megabytes with one decimal, the limit whole from 10 on.
        { "over the relay limit", big,
            u"\"big.bin\" is %1MB \u2014 the limit is %2MB."_s.arg(
                QString::number(double(limit + 1) / 1'048'576, 'f', 1),
                QString::number(qRound64(double(limit) / 1'048'576))) },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The source collects ids over the whole test, so this list is emptied for the exact
        // comparison below. acked is left alone, as it must still be empty after both rows.
        m_source->discarded.clear();
        share({ row.item });
        const ShareInOutcome outcome = sendTo({ kPeerChat });
        EXPECT_EQ(outcome, (ShareInOutcome { .sent = 0, .failed = 1, .notice = row.notice }));
        EXPECT_EQ(m_source->discarded, QStringList { row.item.id });
        EXPECT_TRUE(state().pendingShares().isEmpty());
        // A host that still lists it does not bring it back in this run.
        m_source->items = { row.item };
        state().pollShareIn();
        EXPECT_TRUE(state().pendingShares().isEmpty());
    }
    EXPECT_TRUE(storedIn(kPeerChat).isEmpty());
    EXPECT_TRUE(m_source->acked.isEmpty());
}

TEST_F(ShareInRoadTest, a_shared_video_reaches_every_chosen_chat_and_the_hosts_copy_stays_until_acknowledged)
{
    // The bytes are no real video; the declared type video/mp4 is enough for the message to be
    // stored as one.
    const QString video = copy(u"clip.mp4"_s, QByteArray(6000, 'v'));
    const QString photo = copy(u"p.jpg"_s, jpeg(8, 8));
    // "v" and "p" belong to share A and form an album of two. "v2" names no share and goes alone,
    // although it points to the same file as "v".
    share({
        sharedFile(u"v"_s, u"A"_s, video, u"video/mp4"_s, u"trip"_s),
        sharedFile(u"p"_s, u"A"_s, photo, u"image/jpeg"_s),
        sharedFile(u"v2"_s, QString(), video, u"video/mp4"_s),
    });

    const ShareInOutcome outcome = sendTo({ kPeerChat, kTimedChat });
    // Three items for two chats are counted as six sends, while the host gets three
    // acknowledgements below, one for each item.
    EXPECT_EQ(outcome, (ShareInOutcome { .sent = 6, .failed = 0, .notice = std::nullopt }));
    for (const QString& chatId : { kPeerChat, kTimedChat }) {
        SCOPED_TRACE(chatId.toStdString());
        const QList<Message> stored = storedIn(chatId);
        ASSERT_EQ(stored.size(), 3);
        EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                      [](const Message& m) { return m.mediaKind() == MediaKind::video && m.albumN() == 2; }),
            1);
        EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                      [](const Message& m) { return m.mediaKind() == MediaKind::video && !m.albumId(); }),
            1);
    }
    // Two items and two chats read this one file, so a send that moved or deleted it would leave
    // the later ones without a source.
    EXPECT_TRUE(QFile::exists(video)) << "the host lets go of its copy once acknowledged";
    EXPECT_EQ(m_source->acked.size(), 3);
    waitAllSent(kPeerChat);
    waitAllSent(kTimedChat);
}

} // namespace
} // namespace velkani::test
