// Media access for screens against real parts: the peer's blobs uploaded to
// the local relay (whole and in chunks), the loopback stream server driven
// by curl, sealed files of the real file store, the encrypted database, and
// a throwaway home whose Downloads folder takes the copies.

#include "app/crypto/media/media_seal.h"
#include "app/crypto/media/media_v2_key.h"
#include "app/crypto/primitives/random.h"
#include "app/data/message_store.h"
#include "app/data/velkani_storage.h"
#include "app/net/relay/relay_api.h"
#include "app/state/app_state.h"
#include "app/state/media/media_family.h"
#include "app/state/messages/messages_family.h"
#include "tests/state/media_test_support.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velkani::test {
namespace {

// Asks a state's media calls for the things a screen needs: a stream address, plaintext bytes, a
// local path, a Downloads copy, the pager's list, a new name or a link card. Fixture builders make
// a message whose content is either sealed in the file store or held by the relay alone, and
// place() puts it in the loaded chat and the database. Results are then read from return values,
// folders, the loaded messages and the log. HOME and XDG_CONFIG_HOME are process-wide, so the
// fixture changes them in its constructor and puts them back in its destructor.
const QString kCurl = u"/usr/bin/curl"_s;

// Builds a well-formed chunked key from random parts, with the chunk count derived from the
// 10-byte size so that the two agree. No file was sealed under it, so it fits only tests that look
// at the form of the key and read no content.
QString randomKeyText()
{
    const qint64 size = 10;
    return MediaV2Key(randomBytes(32), randomBytes(8), MediaV2Key::chunksFor(size), size, randomBytes(32)).encode();
}

// Hidden and system entries are listed too, so a leftover dot file or dangling link cannot hide
// from a test that expects an empty folder. The order is by name, which lets callers compare with
// a fixed list; a folder that does not exist gives an empty one.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Takes the place of the network fetch of a link's page. The card repeats the address it was asked
// for, so a test can tell which link it was built from. The address comes by value because a
// coroutine's frame keeps its own copy of such a parameter.
QCoro::Task<std::optional<LinkPreview>> fixedCard(QUrl url)
{
    co_return LinkPreview(url.toString(), url.host(), u"A page"_s, u"About it"_s);
}

// The base fixture is built before HOME changes and torn down after the old value is back, since
// base classes are constructed first and destroyed last. Code that must see the throwaway home
// therefore has to run between this class's constructor and destructor.
class MediaAccessTest : public SendRoadTest {
protected:
    // The Downloads folder is $HOME/Downloads while no user-dirs file names another.
    MediaAccessTest() : m_savedHome(qgetenv("HOME")), m_savedConfig(qgetenv("XDG_CONFIG_HOME"))
    {
        // The member initialisers have already saved both old values and created the temporary
        // home when this body runs.
        qputenv("HOME", m_userHome.path().toUtf8());
        // HOME alone would not be enough: an XDG_CONFIG_HOME inherited from the real user could
        // still lead to a user-dirs file that names another Downloads folder.
        qputenv("XDG_CONFIG_HOME", (m_userHome.path() + u"/config"_s).toUtf8());
    }
    ~MediaAccessTest() override
    {
        qputenv("HOME", m_savedHome);
        qputenv("XDG_CONFIG_HOME", m_savedConfig);
    }

    QString downloads() const { return m_userHome.path() + u"/Downloads"_s; }
    // Saving passes a plaintext copy through this folder, so tests list it afterwards to see that
    // the copy was disposed of. The lookup is dereferenced unchecked and needs a file store that
    // has its folders.
    static QString tmpFolder() { return *VelkaniStorage::instance().dirFor(u"tmp"); }

    // A message from the peer, loaded in the peer's chat and stored.
    Message place(Message message)
    {
        // The list and the database each take the message as it is now. Permissions, the gone mark
        // and similar members must be set before this call, because a later change to the caller's
        // own Message reaches neither.
        chat(kPeerChat).messages().append(message);
        EXPECT_TRUE(await(state().messageStore().insertMessage(kPeerChat, message)));
        return message;
    }
    Message fromPeer(const QString& id, MediaKind kind, qint64 t = 1000)
    {
        Message message(id, false, QString(), t);
        message.setSenderId(m_peer.id);
        message.setWireId(u"w-"_s + id);
        message.setMediaKind(kind);
        return message;
    }
    // A received file whose sealed copy the file store holds.
    Message withSealedCopy(const QString& id, const QString& name, const QByteArray& plain)
    {
        // The sealed file is named after the message id, so two messages with the same media name
        // do not share a file, and a hostile `name` plays no part in this path. It reaches the
        // message alone.
        const std::optional<SealedFile> sealed
            = await(VelkaniStorage::instance().sealAndWrite(u"files"_s, id + u".bin.enc"_s, plain));
        EXPECT_TRUE(sealed);
        Message message = fromPeer(id, MediaKind::file);
        message.setMediaName(name);
        message.setMediaPath(sealed->path);
        message.setMediaKey(sealed->keyB64);
        return message;
    }
    // A video the peer sealed in chunks and uploaded in parts, not fetched here.
    Message relayOnlyVideo(const QString& id, const QByteArray& plain)
    {
        const QString plainPath = m_work.filePath(id + u".plain"_s);
        const QString sealedPath = m_work.filePath(id + u".sealed"_s);
        EXPECT_TRUE(writeFile(plainPath, plain));
        const MediaV2Key key = await(MediaCryptoV2::sealFile(plainPath, sealedPath));
        // The upload takes the root as text, in URL-safe base64 without the trailing padding.
        const QString root
            = QString::fromLatin1(key.root().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        const RelayApi api(relay().mainUrl());
        const QString blobId = await(
            api.uploadBlobV2(m_peer.token, u"application/octet-stream"_s, key.n(), {}, sealedPath, root, key.size()));
        // The message gets a blob id and a key but no media path. That combination makes it
        // relay-only: its content can be had by a fetch and in no other way.
        Message message = fromPeer(id, MediaKind::video);
        message.setBlobId(blobId);
        message.setMediaKey(key.encode());
        message.setContentType(u"video/mp4"_s);
        return message;
    }
    // A photo the peer sealed whole and uploaded, not fetched here.
    Message relayOnlyPhoto(const QString& id, const QByteArray& plain)
    {
        const SealedMedia sealed = await(MediaCrypto::seal(plain));
        const RelayApi api(relay().mainUrl());
        Message message = fromPeer(id, MediaKind::image);
        message.setBlobId(await(api.uploadBlob(m_peer.token, u"application/octet-stream"_s, sealed.blob)));
        // A whole-blob message carries the plain base64 key, where a chunked one carries the
        // encoded MediaV2Key. The kind of key text tells the two formats apart.
        message.setMediaKey(sealed.keyB64);
        return message;
    }

    struct CurlAnswer {
        // Stays 0 when no HTTP answer came: curl then prints 000, which converts to 0. A 404
        // therefore proves that a server did answer.
        int status = 0;
        QByteArray body;
    };
    // curl's GET of `url` with a Range header, the loop running meanwhile so
    // the stream server (and the relay behind it) can answer.
    CurlAnswer curl(const QString& url, qint64 first, qint64 last)
    {
        const QString out = m_work.filePath(u"curl.out"_s);
        // Without this, the body of an earlier call could be taken for this one's when curl writes
        // no file.
        QFile::remove(out);
        QProcess process;
        // The body goes to the file and the status code to standard output, so that output holds
        // nothing but the number. Proxies are switched off for all hosts, or one set in the
        // environment could catch the loopback request. Both ends of the range are inclusive:
        // 10-19 asks for ten bytes.
        process.start(kCurl,
            { u"-s"_s, u"--noproxy"_s, u"*"_s, u"-o"_s, out, u"-w"_s, u"%{http_code}"_s, u"-r"_s,
                QString::number(first) + u'-' + QString::number(last), url });
        EXPECT_TRUE(waitUntil([&] { return process.state() == QProcess::NotRunning; }, 30s));
        return { process.readAllStandardOutput().toInt(), fileBytes(out) };
    }

    QTemporaryDir m_userHome;
    QTemporaryDir m_work;
    QByteArray m_savedHome;
    QByteArray m_savedConfig;
};

// --- the stream address -------------------------------------------------------

TEST_F(MediaAccessTest, a_relay_only_chunked_video_streams_plaintext_ranges_until_released)
{
    if (!QFileInfo(kCurl).isExecutable())
        VELKANI_SKIP_OR_FAIL("curl is not installed at /usr/bin/curl");
    const qint64 chunk = MediaV2Key::kChunkSize;
    // Three chunks, the last with only 4321 bytes. The first range below takes 1000 bytes on each
    // side of the first boundary, 2000 in all; the second starts at the last chunk and ends on the
    // file's final byte, chunk * 2 + 4320.
    const QByteArray plain = randomBytes(chunk * 2 + 4321);
    const Message video = place(relayOnlyVideo(u"in9001"_s, plain));
    ASSERT_FALSE(video.mediaPath());
    ASSERT_TRUE(state().media().canStream(video));

    const std::optional<QString> stale = await(state().media().mediaStreamUri(video));
    ASSERT_TRUE(stale);
    // Registering again replaces the first address.
    const std::optional<QString> url = await(state().media().mediaStreamUri(video));
    ASSERT_TRUE(url);
    EXPECT_NE(*url, *stale);
    EXPECT_TRUE(url->startsWith(u"http://127.0.0.1:"_s)) << url->toStdString();
    // Both registrations are logged, although just the second address stays alive.
    EXPECT_EQ(logged(u"media"_s, u"stream_open"), std::vector<std::string>(2, R"({"v":2})"));

    // Across the first chunk boundary, and the last chunk's tail.
    for (const auto& [first, last] : { std::pair(chunk - 1000, chunk + 999), std::pair(chunk * 2, chunk * 2 + 4320) }) {
        SCOPED_TRACE(first);
        const CurlAnswer answer = curl(*url, first, last);
        EXPECT_EQ(answer.status, 206);
        EXPECT_EQ(answer.body, plain.mid(first, last - first + 1));
    }
    // The first address is dead while the second still serves, so whoever kept it has to be given
    // the new one.
    EXPECT_EQ(curl(*stale, 0, 99).status, 404);

    // The release names the message and not the address, so the caller need not keep the address
    // to end the stream.
    state().media().releaseMediaStream(video);
    EXPECT_EQ(curl(*url, 0, 99).status, 404);
    // Nothing of the video was written here: it came from the relay.
    EXPECT_FALSE(QFileInfo::exists(MediaFamily::_v2PathsFor(video)->part));
}

TEST_F(MediaAccessTest, a_stream_address_ends_with_the_state_that_opened_it)
{
    if (!QFileInfo(kCurl).isExecutable())
        VELKANI_SKIP_OR_FAIL("curl is not installed at /usr/bin/curl");
    const QByteArray plain = randomBytes(70000);
    const Message video = place(relayOnlyVideo(u"in9002"_s, plain));
    const std::optional<QString> url = await(state().media().mediaStreamUri(video));
    ASSERT_TRUE(url);
    EXPECT_EQ(curl(*url, 10, 19).body, plain.mid(10, 10));
    restart();
    // A status of 404 and not 0 means that something still listens on that port: the server
    // outlives the state, while the address registered by the old state is gone.
    EXPECT_EQ(curl(*url, 10, 19).status, 404);
}

TEST_F(MediaAccessTest, only_a_chunked_video_that_is_here_or_still_fetchable_can_stream)
{
    // These bytes are no real sealed file. That is enough here, because the table asks only
    // whether an address is given and never reads a range through it.
    const QString localFile = *VelkaniStorage::instance().dirFor(u"media"_s) + u"/here.mp4.enc"_s;
    ASSERT_TRUE(writeFile(localFile, "sealed"));
    struct Case {
        const char* name;
        MediaKind kind;
        bool v2;
        bool blob;
        bool gone;
        bool local;
        bool streams;
    };
    // The rows follow one rule: a video with a chunked key streams when a local file is there, or
    // when it has a blob that is not marked gone. The fourth row shows that a local copy outweighs
    // the gone mark, and the second and last that a local file does not help a whole-blob video or
    // a photo.
    const Case cases[] = {
        { "a chunked video on the relay", MediaKind::video, true, true, false, false, true },
        { "a whole-blob video", MediaKind::video, false, true, false, true, false },
        { "a chunked video the relay lost", MediaKind::video, true, true, true, false, false },
        { "a chunked video the relay lost but here", MediaKind::video, true, true, true, true, true },
        { "a chunked video here without a blob", MediaKind::video, true, false, false, true, true },
        { "a chunked video with neither", MediaKind::video, true, false, false, false, false },
        { "a chunked photo", MediaKind::image, true, true, false, true, false },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Message message = fromPeer(u"in80"_s + QString::number(++n), c.kind);
        message.setMediaKey(c.v2 ? randomKeyText() : QString::fromLatin1(randomBytes(32).toBase64()));
        if (c.blob)
            message.setBlobId(u"blob"_s + QString::number(n));
        message.setMediaGone(c.gone);
        if (c.local)
            message.setMediaPath(localFile);
        EXPECT_EQ(state().media().canStream(message), c.streams);
        const std::optional<QString> url = await(state().media().mediaStreamUri(message));
        EXPECT_EQ(url.has_value(), c.streams);
        // Runs for the refused rows too, so releasing a message that never got an address has to
        // be harmless.
        state().media().releaseMediaStream(message);
    }
}

// --- plain bytes ----------------------------------------------------------------

TEST_F(MediaAccessTest, media_bytes_open_the_local_sealed_copy_and_nothing_else)
{
    const QByteArray plain = randomBytes(5000);
    const Message file = place(withSealedCopy(u"in7001"_s, u"a.bin"_s, plain));
    EXPECT_EQ(await(state().media().mediaBytes(file)), plain);

    // A copy that does not open under its key.
    const Message broken = place(withSealedCopy(u"in7004"_s, u"b.bin"_s, plain));
    ASSERT_TRUE(writeFile(*broken.mediaPath(), randomBytes(5000)));
    // The store may still hold the earlier content of this path. Dropping it forces the next read
    // to open the overwritten file, which is what must fail.
    VelkaniStorage::instance().evict(*broken.mediaPath());
    EXPECT_EQ(await(state().media().mediaBytes(broken)), std::nullopt);
    // The loaded message with the same id still has its path, yet the answer is none: the call
    // goes by the message it is handed and does not look up a better one.
    Message noCopy = file;
    noCopy.setMediaPath(std::nullopt);
    EXPECT_EQ(await(state().media().mediaBytes(noCopy)), std::nullopt);
}

TEST_F(MediaAccessTest, ensure_media_bytes_fetches_a_relay_only_photo_once_and_then_reads_it_here)
{
    const QByteArray plain = jpeg(32, 24);
    const Message photo = place(relayOnlyPhoto(u"in7002"_s, plain));
    EXPECT_EQ(await(state().media().ensureMediaBytes(chat(kPeerChat), photo)), plain);
    // `photo` is a copy made before the fetch and never learns the path. The fetch writes it to
    // the loaded message, which has to be read again; it is the last one because the chat holds no
    // other.
    const std::optional<QString> path = chat(kPeerChat).messages().constLast().mediaPath();
    ASSERT_TRUE(path);
    EXPECT_TRUE(QFileInfo::exists(*path));
    EXPECT_EQ(count(u"media"_s, u"download_ok"), 1u);

    const Message fetched = chat(kPeerChat).messages().constLast();
    EXPECT_EQ(await(state().media().ensureMediaLocal(chat(kPeerChat), fetched)), path);
    EXPECT_EQ(await(state().media().ensureMediaBytes(chat(kPeerChat), fetched)), plain);
    EXPECT_EQ(count(u"media"_s, u"download_ok"), 1u);
}

TEST_F(MediaAccessTest, two_asks_for_one_chunked_video_at_once_share_one_download_and_both_get_its_path)
{
    const Message video = place(relayOnlyVideo(u"in7005"_s, randomBytes(MediaV2Key::kChunkSize + 77)));
    // Both calls are made before either is awaited. A QCoro task runs up to its first suspension
    // when called, so the first download is already under way when the second ask arrives.
    auto first = state().media().ensureMediaLocal(chat(kPeerChat), video);
    auto second = state().media().ensureMediaLocal(chat(kPeerChat), video);
    const std::optional<QString> firstPath = await(std::move(first));
    const std::optional<QString> secondPath = await(std::move(second));
    ASSERT_TRUE(firstPath && !firstPath->isEmpty());
    EXPECT_EQ(secondPath, firstPath);
    EXPECT_EQ(count(u"media"_s, u"download_ok"), 1u);
}

TEST_F(MediaAccessTest, media_the_relay_lost_gives_no_bytes_without_trying_the_relay)
{
    Message photo = relayOnlyPhoto(u"in7003"_s, jpeg(8, 8));
    photo.setMediaGone(true);
    place(photo);
    EXPECT_EQ(await(state().media().ensureMediaBytes(chat(kPeerChat), photo)), std::nullopt);
    // The blob was really uploaded and could still be fetched. With neither a success nor a
    // failure in the log, the gone mark alone must have stopped the attempt.
    EXPECT_EQ(count(u"error"_s, u"download_fail"), 0u);
    EXPECT_EQ(count(u"media"_s, u"download_ok"), 0u);
}

// --- Downloads copies -------------------------------------------------------------

TEST_F(MediaAccessTest, saving_report_pdf_twice_gives_report_1_pdf_and_replaces_no_file)
{
    ASSERT_TRUE(QDir().mkpath(downloads()));
    ASSERT_TRUE(writeFile(downloads() + u"/notes"_s, "keep me"));
    const QByteArray report = randomBytes(3000);
    const Message pdf = place(withSealedCopy(u"in6001"_s, u"report.pdf"_s, report));

    EXPECT_EQ(await(state().media().downloadMediaCopy(pdf)), downloads() + u"/report.pdf"_s);
    // The counter goes before the extension, so the copy keeps its file type.
    EXPECT_EQ(await(state().media().downloadMediaCopy(pdf)), downloads() + u"/report (1).pdf"_s);
    EXPECT_EQ(fileBytes(downloads() + u"/report.pdf"_s), report);
    EXPECT_EQ(fileBytes(downloads() + u"/report (1).pdf"_s), report);

    // A name without a dot takes the counter at its end; the file there stays.
    const Message notes = place(withSealedCopy(u"in6002"_s, u"notes"_s, "new notes"));
    EXPECT_EQ(await(state().media().downloadMediaCopy(notes)), downloads() + u"/notes (1)"_s);
    EXPECT_EQ(fileBytes(downloads() + u"/notes"_s), "keep me");
    EXPECT_EQ(fileBytes(downloads() + u"/notes (1)"_s), "new notes");

    // Two copies of the report and one of the notes.
    EXPECT_EQ(count(u"media"_s, u"download_ok"), 3u);
    EXPECT_EQ(entriesOf(tmpFolder()), QStringList());
}

TEST_F(MediaAccessTest, a_peers_media_name_never_leads_a_copy_out_of_downloads)
{
    struct Case {
        QString mediaName;
        QString saved;
    };
    // The name is cut after its last separator, slash or backslash, then loses control characters
    // and leading dots. "....pdf" has four leading dots and becomes "pdf". The results all differ,
    // so no row picks up a counter from an earlier one.
    const Case cases[] = {
        { u"../../x"_s, u"x"_s },
        { u"..\\..\\evil.txt"_s, u"evil.txt"_s },
        { u"/etc/cron.d/job"_s, u"job"_s },
        { u".bashrc"_s, u"bashrc"_s },
        { u"a\u0001b\u007f\u0085.txt"_s, u"ab.txt"_s },
        { u"..."_s + u".pdf"_s, u"pdf"_s },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mediaName.toStdString());
        const Message message = place(withSealedCopy(u"in50"_s + QString::number(++n), c.mediaName, "payload"));
        EXPECT_EQ(await(state().media().downloadMediaCopy(message)), downloads() + u'/' + c.saved);
    }
    QStringList expected;
    for (const Case& c : cases)
        expected << c.saved;
    // The folder listing comes sorted by name, so the expected names must be sorted as well.
    // Comparing the full list also catches a stray extra file.
    expected.sort();
    EXPECT_EQ(entriesOf(downloads()), expected);
    // Nothing lands where the names reached for.
    EXPECT_FALSE(QFileInfo::exists(m_userHome.path() + u"/x"_s));
}

TEST_F(MediaAccessTest, a_save_the_sender_denied_gives_none_and_leaves_no_temporary_file)
{
    Message denied = withSealedCopy(u"in4001"_s, u"secret.pdf"_s, "private");
    // Set before place() so that the loaded and the stored message both carry the denial.
    denied.setPerms(1);
    place(denied);
    EXPECT_EQ(await(state().media().downloadMediaCopy(denied)), std::nullopt);
    // The log keeps the first six characters of the wire id: "w-in4001" appears as "w-in40".
    EXPECT_EQ(logged(u"trust"_s, u"save_blocked"), std::vector<std::string> { R"({"wire":"w-in40"})" });
    EXPECT_EQ(entriesOf(tmpFolder()), QStringList());
    EXPECT_FALSE(QFileInfo::exists(downloads() + u"/secret.pdf"_s));
    EXPECT_EQ(count(u"media"_s, u"download_ok"), 0u);
}

TEST_F(MediaAccessTest, a_failed_copy_logs_download_fail_and_still_disposes_of_the_plain_copy)
{
    // A file where the Downloads folder should be: no folder can be had.
    ASSERT_TRUE(writeFile(downloads(), "not a folder"));
    const Message file = place(withSealedCopy(u"in4002"_s, u"a.txt"_s, "text"));
    EXPECT_EQ(await(state().media().downloadMediaCopy(file)), std::nullopt);
    // The whole line is compared, so neither the file's name nor the folder's path may appear in
    // it.
    EXPECT_EQ(logged(u"error"_s, u"download_fail"), std::vector<std::string> { R"({"err":"no_downloads"})" });
    EXPECT_EQ(entriesOf(tmpFolder()), QStringList());
}

// --- the pager's list, renaming, a sent text's card -------------------------------

TEST_F(MediaAccessTest, the_pager_list_holds_each_photo_and_video_once_by_time_without_the_pending_delete)
{
    MessageStore& store = state().messageStore();
    // Leaves the loaded list untouched. The pager has to merge messages found only in the
    // database, only in the loaded list, and in both.
    const auto storeOnly = [&](Message message) { EXPECT_TRUE(await(store.insertMessage(kPeerChat, message))); };
    storeOnly(fromPeer(u"in3001"_s, MediaKind::image, 100));
    storeOnly(fromPeer(u"in3002"_s, MediaKind::image, 200));
    // Its time of 150 would put it between the first two photos, so its absence from the result
    // shows that view-once media is left out.
    Message viewOnce = fromPeer(u"in3003"_s, MediaKind::image, 150);
    viewOnce.setViewOnce(true);
    storeOnly(viewOnce);
    Message video = fromPeer(u"in3004"_s, MediaKind::video, 300);
    video.setMediaName(u"stored name"_s);
    place(video);
    // Changes the loaded copy alone; the database still says "stored name". The merged list must
    // prefer the loaded version. last() is the video here, because the earlier messages went only
    // to the database.
    chat(kPeerChat).messages().last().setMediaName(u"loaded name"_s);
    chat(kPeerChat).messages().append(fromPeer(u"in3005"_s, MediaKind::image, 200));
    chat(kPeerChat).messages().append(fromPeer(u"in3006"_s, MediaKind::file, 250));
    const Message doomed = place(fromPeer(u"in3007"_s, MediaKind::image, 50));
    // The message is in both places, and its time of 50 would put it first in the list if a delete
    // that is still pending did not hide it.
    state().messages().deleteForMe(chat(kPeerChat), doomed);

    const QList<Message> media = await(state().media().loadConversationMedia(chat(kPeerChat)));
    QStringList ids;
    for (const Message& message : media)
        ids << message.id();
    // Equal times keep the stored one before the loaded-only one.
    EXPECT_EQ(ids, (QStringList { u"in3001"_s, u"in3002"_s, u"in3005"_s, u"in3004"_s }));
    EXPECT_EQ(media[3].mediaName(), u"loaded name"_s);
}

TEST_F(MediaAccessTest, renaming_sets_the_trimmed_name_here_only_and_a_blank_or_same_name_changes_nothing)
{
    Message voice = fromPeer(u"in2001"_s, MediaKind::voice);
    voice.setMediaName(u"Voice note"_s);
    place(voice);
    int notified = 0;
    QObject::connect(&state(), &AppState::changed, [&] { ++notified; });
    const auto nameNow = [&] { return chat(kPeerChat).messages().constLast().mediaName(); };

    // The first name is empty after trimming and the second trims to the name already there.
    // Neither may change the message or announce a change.
    for (const QString& unchanged : { u"   "_s, u" Voice note "_s }) {
        state().media().renameMedia(kPeerChat, voice, unchanged);
        EXPECT_EQ(nameNow(), u"Voice note"_s);
    }
    EXPECT_EQ(notified, 0);

    state().media().renameMedia(kPeerChat, voice, u"  Standup  "_s);
    EXPECT_EQ(nameNow(), u"Standup"_s);
    EXPECT_EQ(notified, 1);
    // The loaded message changes at once, but the database write finishes later and has to be
    // waited for.
    VELKANI_WAIT_TRUE(!storedIn(kPeerChat).isEmpty() && storedIn(kPeerChat).constLast().mediaName() == u"Standup"_s);
}

TEST_F(MediaAccessTest, a_card_is_built_only_for_an_own_sent_text_without_one)
{
    state().linkPreviewFetch = fixedCard;
    Message sent(u"m5001"_s, true, u"see https://example.org/a"_s, 1000);
    sent.setWireId(u"w-m5001"_s);
    chat(kPeerChat).messages().append(sent);
    Message theirs = fromPeer(u"in5002"_s, MediaKind::none);
    theirs.setText(u"see https://example.org/b"_s);
    chat(kPeerChat).messages().append(theirs);
    Message unsent(u"m5003"_s, true, u"see https://example.org/c"_s, 1000);
    chat(kPeerChat).messages().append(unsent);

    // Refused because the text is not this account's own; the next one is refused because it has
    // no wire id yet.
    EXPECT_FALSE(await(state().media().buildCardForSent(chat(kPeerChat), theirs)));
    EXPECT_FALSE(await(state().media().buildCardForSent(chat(kPeerChat), unsent)));
    EXPECT_EQ(count(u"ui"_s, u"link_card"), 0u);

    EXPECT_TRUE(await(state().media().buildCardForSent(chat(kPeerChat), sent)));
    ASSERT_TRUE(chat(kPeerChat).messages()[0].linkPreview());
    EXPECT_EQ(chat(kPeerChat).messages()[0].linkPreview()->url(), u"https://example.org/a"_s);
    // A built card also goes to the peer as a control. Exactly one is expected, so the two refused
    // messages sent none.
    VELKANI_WAIT_EQ(controlsFor(m_peer.id, "lp").size(), 1u);
    // Once it has a card there is nothing more to build.
    EXPECT_FALSE(await(state().media().buildCardForSent(chat(kPeerChat), chat(kPeerChat).messages()[0])));
}

// --- the hourly sweep of temporary copies ------------------------------------------

TEST_F(MediaAccessTest, the_hourly_sweep_removes_idle_temporary_copies_unless_a_backup_runs)
{
    // The file times are counted from the tests' clock, which advance() moves. With T as the
    // start, "left_behind" dates from T-2h and "in_use" from T+1.5h. At the second sweep, T+2h,
    // they have been idle for 4 hours and 30 minutes, so just the first is removed.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs());
    // The time is set after the content because writing would renew it, and setFileTime needs an
    // open file. A failed ASSERT leaves this lambda only, not the test.
    const auto touch = [](const QString& path, const QDateTime& modified) {
        ASSERT_TRUE(writeFile(path, "plain"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    };
    const QString lock = *VelkaniStorage::instance().root() + u'/' + VelkaniStorage::kBackupLockName.toString();
    touch(lock, now);
    touch(tmpFolder() + u"/left_behind"_s, now.addSecs(-7200));
    // Still idle for less than an hour when the second sweep comes.
    touch(tmpFolder() + u"/in_use"_s, now.addSecs(5400));

    // A running backup keeps its work files there: the sweep waits.
    advance(1h);
    // "left_behind" is already 3 hours idle at this sweep, so nothing but the lock file keeps it.
    EXPECT_EQ(entriesOf(tmpFolder()), (QStringList { u"in_use"_s, u"left_behind"_s }));

    ASSERT_TRUE(QFile::remove(lock));
    advance(1h);
    EXPECT_EQ(entriesOf(tmpFolder()), QStringList { u"in_use"_s });
}

} // namespace
} // namespace velkani::test
