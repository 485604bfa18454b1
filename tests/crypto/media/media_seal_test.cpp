// Sealed media formats v1 and v2, checked against an independent Python
// implementation (python3-cryptography) and against damaged inputs.
#include "app/crypto/media/media_seal.h"

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/random.h"
#include "tests/media/python_oracle.h"
#include "tests/support/await.h"
#include "tests/support/prerequisite.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <utility>

namespace velkani::test {
namespace {

// Tests two sealed media formats: v1 is a single box held in memory under a base64 key, v2 a file
// cut into 1 MiB chunks whose key record also holds chunk count, size and a root hash. Most tests
// seal a patterned input in a temporary directory, then open it here or in Python, or damage it
// first and expect a certain error. Sealing and opening whole files is asynchronous and is awaited
// before the output is looked at. Plain one-after-the-other versions of sealing and root hashing
// serve as the yardstick for the code that works on several chunks at once.
constexpr qint64 C = 1048576;

// Repeatable bytes without a stored sample: with seed 1, byte 0 is 7, byte 1 is 38 and byte 2048
// is 8, because i >> 11 adds one per 2048 bytes. The sequence starts over after 524288 bytes, so
// all full 1 MiB chunks of one input hold the same plaintext and differ only once sealed.
QByteArray pattern(qint64 size, int seed = 1)
{
    QByteArray out(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        out[i] = static_cast<char>((i * 31 + seed * 7 + (i >> 11)) & 0xff);
    return out;
}

std::string b64(const QByteArray& bytes)
{
    return bytes.toBase64().toStdString();
}

// A failed ASSERT leaves this helper but not the test that called it; the test goes on with the
// failure recorded.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty, so compare the result with content that is not
// empty, or check that the file exists.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The expected type is caught first and its text compared. Any other standard exception is
// reported together with its message, which says more than an exception that escapes the test. The
// order of the handlers matters, since Error itself derives from std::exception.
template <typename Error, typename Fn> void expectFailure(Fn fn, const char* text)
{
    try {
        fn();
        ADD_FAILURE() << "no failure, expected " << text;
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), text);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "wrong failure: " << e.what() << ", expected " << text;
    }
}

// Each test gets its own temporary directory, removed along with the fixture, so the fixed file
// names cannot collide between tests.
class MediaSealTest : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Writes the plain file, seals it and returns the key record. With the default names a second
    // call in the same test replaces both files.
    MediaV2Key sealed(const QByteArray& plain, const char* plainName = "plain", const char* sealedName = "sealed")
    {
        writeFile(path(plainName), plain);
        return await(MediaCryptoV2::sealFile(path(plainName), path(sealedName)));
    }

    QTemporaryDir dir;
};

// ---- version 1 ----

TEST_F(MediaSealTest, v1_boxes_open_in_python_and_python_boxes_open_here)
{
    Json jobs = Json::array();
    std::vector<QByteArray> plains;
    std::vector<SealedMedia> boxes;
    // Covers the empty box, a single byte, and both sides of 256 KiB.
    for (const qint64 size : { 0, 1, 1000, 262143, 262144 }) {
        plains.push_back(pattern(size, static_cast<int>(size % 13)));
        boxes.push_back(await(MediaCrypto::seal(plains.back())));
        // The overhead is the same 28 bytes for any size, nonce and tag together. The key text is
        // 32 bytes in padded base64, hence 44 characters.
        EXPECT_EQ(boxes.back().blob.size(), size + 28);
        EXPECT_EQ(boxes.back().keyB64.size(), 44);
        // Every size adds two jobs, first opening our box, then sealing the same plaintext. The
        // loop below relies on that order when it reads results 2 * i and 2 * i + 1.
        jobs.push_back(
            { { "op", "v1_open" }, { "box", b64(boxes.back().blob) }, { "key", boxes.back().keyB64.toStdString() } });
        jobs.push_back({ { "op", "v1_seal" }, { "plain", b64(plains.back()) } });
    }
    const Json out = runMediaOracle("media_oracle.py", jobs);
    ASSERT_TRUE(out.is_array());
    ASSERT_EQ(out.size(), jobs.size());
    for (std::size_t i = 0; i < plains.size(); ++i) {
        SCOPED_TRACE(plains[i].size());
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(out[2 * i].value("plain", "-"))), plains[i]);
        // The other direction: Python chose this key and sealed this box.
        const Json& theirs = out[2 * i + 1];
        const QByteArray box = QByteArray::fromBase64(QByteArray::fromStdString(theirs["box"].get<std::string>()));
        EXPECT_EQ(await(MediaCrypto::open(box, qstr(theirs["key"].get<std::string>()))), plains[i]);
        EXPECT_EQ(await(MediaCrypto::open(boxes[i].blob, boxes[i].keyB64)), plains[i]);
    }
}

TEST_F(MediaSealTest, v1_short_tampered_or_wrong_key_boxes_are_refused)
{
    // The five-byte text gives a box of 33 bytes; cut to 27 it is one byte shorter than the
    // smallest possible box and fails on length, before any authentication.
    const SealedMedia box = await(MediaCrypto::seal(QByteArrayLiteral("hello")));
    expectFailure<CryptoArgumentError>(
        [&] { await(MediaCrypto::open(box.blob.first(27), box.keyB64)); }, "blob too short");
    const SealedMedia empty = await(MediaCrypto::seal(QByteArray()));
    // The box of an empty item is exactly 28 bytes long, so byte 27 is the last one of the tag.
    QByteArray badTag = empty.blob;
    badTag[27] = static_cast<char>(badTag[27] ^ 1);
    expectFailure<CryptoAuthError>(
        [&] { await(MediaCrypto::open(badTag, empty.keyB64)); }, "media authentication failed");
    const SealedMedia other = await(MediaCrypto::seal(QByteArrayLiteral("x")));
    expectFailure<CryptoAuthError>(
        [&] { await(MediaCrypto::open(box.blob, other.keyB64)); }, "media authentication failed");
    // A large box takes the worker path and fails the same way.
    QByteArray big = await(MediaCrypto::seal(pattern(300000))).blob;
    expectFailure<CryptoAuthError>([&] { await(MediaCrypto::open(big, other.keyB64)); }, "media authentication failed");
    // Starts like a v2 key but is not one: read as a v1 key text, which does not decode.
    expectFailure<CryptoFormatError>(
        [&] { await(MediaCrypto::open(box.blob, QStringLiteral("v2:abc"))); }, "media key is not base64");
}

TEST_F(MediaSealTest, v1_same_key_twice_uses_fresh_nonces)
{
    const SealedMedia first = await(MediaCrypto::seal(QByteArrayLiteral("same bytes")));
    // Checks a small input and one of exactly 256 KiB.
    for (const qint64 size : { 10, 262144 }) {
        const QByteArray plain = pattern(size);
        // Key and plaintext are the same in both calls, so equal boxes would mean a repeated
        // nonce, and an authenticated cipher must not use a nonce twice under one key.
        const QByteArray a = await(MediaCrypto::sealWithKey(plain, first.keyB64));
        const QByteArray b = await(MediaCrypto::sealWithKey(plain, first.keyB64));
        EXPECT_NE(a, b);
        EXPECT_EQ(await(MediaCrypto::open(a, first.keyB64)), plain);
        EXPECT_EQ(await(MediaCrypto::open(b, first.keyB64)), plain);
    }
}

// ---- version 2 ----

TEST_F(MediaSealTest, v2_file_of_one_mib_plus_one_matches_python_chunk_by_chunk)
{
    // One byte more than a chunk holds: the smallest input that needs two chunks, the second with
    // a single byte.
    const QByteArray plain = pattern(1048577);
    const MediaV2Key key = sealed(plain);
    // Each of the two chunks adds a 16-byte tag: 1048577 + 32 = 1048609.
    EXPECT_EQ(QFileInfo(path("sealed")).size(), 1048609);
    EXPECT_EQ(key.n(), 2);
    EXPECT_EQ(key.size(), 1048577);
    const QString text = key.encode();
    // The fields are the key (32 bytes, 43 characters), the nonce prefix (8 bytes, 11 characters),
    // the chunk count, the plain size and the root, with the binary ones in unpadded URL-safe
    // base64.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^v2:[A-Za-z0-9_-]{43}:[A-Za-z0-9_-]{11}:2:1048577:[A-Za-z0-9_-]{43}$"))
            .match(text)
            .hasMatch())
        << text.toStdString();

    // Files are passed by path here, and Python writes its plaintext to a file of its own for
    // comparison.
    const Json out = runMediaOracle("media_oracle.py",
        Json::array({ { { "op", "v2_open" }, { "sealed", path("sealed").toStdString() }, { "key", text.toStdString() },
            { "out", path("python_plain").toStdString() } } }));
    ASSERT_TRUE(out.is_array());
    // The defaults 0 and false are failing values, so a reply that lacks these fields cannot pass.
    EXPECT_EQ(out[0].value("chunks", 0), 2);
    EXPECT_TRUE(out[0].value("root_ok", false));
    EXPECT_EQ(readFile(path("python_plain")), plain);

    // The root is taken over sealed bytes, so it can be recomputed from size and count without the
    // key.
    EXPECT_EQ(await(MediaCryptoV2::rootOfFile(path("sealed"), key.size(), key.n())), key.root());
    await(MediaCryptoV2::openFile(path("sealed"), path("opened"), key));
    EXPECT_EQ(readFile(path("opened")), plain);
    // The opened file holds plaintext, so neither the group nor others may read it.
    EXPECT_EQ(QFileInfo(path("opened")).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    // MediaCrypto::open hands v2 keys to the chunked opening.
    EXPECT_EQ(await(MediaCrypto::open(readFile(path("sealed")), text)), plain);
}

TEST_F(MediaSealTest, v2_chunk_count_and_sealed_length_follow_the_size)
{
    struct Row {
        qint64 size, n, sealed;
    };
    // The sealed length is the size plus 16 per chunk: C + 1 bytes need two chunks and give C + 1
    // + 32 = C + 33. An exact C still fits into one.
    for (const Row row : { Row { 1, 1, 17 }, Row { C, 1, C + 16 }, Row { C + 1, 2, C + 33 } }) {
        SCOPED_TRACE(row.size);
        const MediaV2Key key = sealed(pattern(row.size));
        EXPECT_EQ(key.n(), row.n);
        EXPECT_EQ(QFileInfo(path("sealed")).size(), row.sealed);
        EXPECT_EQ(MediaCryptoV2::openBytes(readFile(path("sealed")), key), pattern(row.size));
    }
}

TEST_F(MediaSealTest, v2_empty_file_fails_before_a_sealed_file_exists)
{
    writeFile(path("plain"), QByteArray());
    expectFailure<CryptoFormatError>(
        [&] { await(MediaCryptoV2::sealFile(path("plain"), path("sealed"))); }, "empty item");
    // Format v2 has no form for an empty item, as there would be no chunk to seal, whereas v1
    // seals one. The target must not be created before this is found out.
    EXPECT_FALSE(QFileInfo::exists(path("sealed")));
}

TEST_F(MediaSealTest, v2_swapped_cut_or_extended_chunks_fail_to_open)
{
    const QByteArray plain = pattern(3 * C);
    const MediaV2Key key = sealed(plain);
    const QByteArray file = readFile(path("sealed"));
    const qint64 S = C + 16;
    // The swapped file keeps its length, so the length check lets it through. The first two chunks
    // also hold equal plaintext, which leaves the index bound into each chunk as the thing that
    // gives the swap away.
    const QByteArray swapped = file.sliced(S, S) + file.first(S) + file.sliced(2 * S);
    // Cut and extended files end exactly on a chunk border. Every chunk in them is intact, and the
    // total length required by the key's size is what refuses them.
    const QByteArray cut = file.first(2 * S);
    const QByteArray extended = file + file.sliced(S, S);
    expectFailure<CryptoAuthError>([&] { MediaCryptoV2::openBytes(swapped, key); }, "media authentication failed");
    expectFailure<CryptoFormatError>([&] { MediaCryptoV2::openBytes(cut, key); }, "object length");
    expectFailure<CryptoFormatError>([&] { MediaCryptoV2::openBytes(extended, key); }, "object length");
    // The same two chunks under a key claiming only two: the second was not
    // sealed as the last one.
    const MediaV2Key twoChunks(key.key(), key.np(), 2, 2 * C, key.root());
    expectFailure<CryptoAuthError>([&] { MediaCryptoV2::openBytes(cut, twoChunks); }, "media authentication failed");
    // A one-byte change anywhere.
    QByteArray flipped = file;
    // S + 5 lies inside the second chunk, so the first one still opens correctly before the error.
    flipped[S + 5] = static_cast<char>(flipped[S + 5] ^ 0x40);
    expectFailure<CryptoAuthError>([&] { MediaCryptoV2::openBytes(flipped, key); }, "media authentication failed");
    // Asked for four chunks, rootOfFile finds three and then an empty rest whose digest is hashed
    // in as well. It reports no error; the altered root is the sign.
    EXPECT_NE(await(MediaCryptoV2::rootOfFile(path("sealed"), 4 * C, 4)), key.root());
}

TEST_F(MediaSealTest, v2_open_that_fails_midway_leaves_no_plain_file)
{
    // With three chunks, two intact ones come before the damaged one, so plaintext may already
    // have been produced when the failure is found. None of it may stay behind under the target
    // name.
    const MediaV2Key key = sealed(pattern(3 * C));
    QByteArray file = readFile(path("sealed"));
    file[file.size() - 1] = static_cast<char>(file[file.size() - 1] ^ 1); // last chunk's tag
    writeFile(path("sealed"), file);
    expectFailure<CryptoAuthError>(
        [&] { await(MediaCryptoV2::openFile(path("sealed"), path("out"), key)); }, "media authentication failed");
    EXPECT_FALSE(QFileInfo::exists(path("out")));
    // One missing byte contradicts the size in the key, so this second failure is a format error
    // and not an authentication error.
    writeFile(path("sealed"), file.first(file.size() - 1));
    expectFailure<CryptoFormatError>(
        [&] { await(MediaCryptoV2::openFile(path("sealed"), path("out"), key)); }, "object length");
    EXPECT_FALSE(QFileInfo::exists(path("out")));
}

TEST_F(MediaSealTest, v2_open_ignores_the_root_and_refuses_a_chunk_of_16_bytes)
{
    const QByteArray plain = pattern(5000);
    const MediaV2Key key = sealed(plain);
    // Everything except the root is taken over from the real key.
    const MediaV2Key wrongRoot(key.key(), key.np(), key.n(), key.size(), QByteArray(32, 'r'));
    // Opening succeeds although the root is wrong. Code that needs the root checked has to call
    // rootOfFile and compare the result itself.
    await(MediaCryptoV2::openFile(path("sealed"), path("out"), wrongRoot));
    EXPECT_EQ(readFile(path("out")), plain);

    // Seals one byte as chunk 0 of 1, which gives 1 + 16 = 17 bytes.
    const QByteArray one = MediaCryptoV2::sealChunk(std::span<const std::uint8_t, 32>(bytesOf(key.key()).first<32>()),
        std::span<const std::uint8_t, 8>(bytesOf(key.np()).first<8>()), 0, 1, bytesOf(QByteArrayLiteral("z")));
    ASSERT_EQ(one.size(), 17);
    const MediaV2Key oneByte(key.key(), key.np(), 1, 1, key.root());
    EXPECT_EQ(MediaCryptoV2::openChunk(oneByte, 0, bytesOf(one)), QByteArrayLiteral("z"));
    // Sixteen bytes would be a tag without any plaintext, and a chunk holds at least one byte.
    expectFailure<CryptoFormatError>(
        [&] { MediaCryptoV2::openChunk(oneByte, 0, bytesOf(one.first(16))); }, "chunk too short");
    // The nonce and associated data bind the index.
    const auto nonce = MediaCryptoV2::nonce(std::span<const std::uint8_t, 8>(bytesOf(key.np()).first<8>()), 0x01020304);
    // The nonce is the 8-byte prefix followed by the index as four bytes, highest first. Under one
    // key and prefix each index therefore has its own nonce.
    EXPECT_EQ(toByteArray(nonce), key.np() + QByteArray::fromHex("01020304"));
    // After the label come the index 1 and the count 3, four bytes each and highest first, then
    // one byte that is 0 unless this is the last chunk.
    EXPECT_EQ(toByteArray(MediaCryptoV2::aad(1, 3, false)),
        QByteArrayLiteral("vlk-media-v2") + QByteArray::fromHex("000000010000000300"));
    // The closing 1 marks the last chunk. It is what exposes a file cut at a chunk border even
    // when the key claims the smaller count.
    EXPECT_EQ(toByteArray(MediaCryptoV2::aad(2, 3, true)).back(), 1);
}

// ---- whole files, chunks in flight side by side ----

// The sealed file and root made one chunk after the other with sealChunk.
std::pair<QByteArray, QByteArray> sealedOneByOne(const QByteArray& plain, const MediaV2Key& key)
{
    const auto k = std::span<const std::uint8_t, 32>(bytesOf(key.key()).first<32>());
    const auto np = std::span<const std::uint8_t, 8>(bytesOf(key.np()).first<8>());
    // The count is the size divided by C, rounded up.
    const qint64 n = MediaV2Key::chunksFor(plain.size());
    QByteArray file, digests;
    for (qint64 i = 0; i < n; ++i) {
        // Nonce and associated data follow from prefix, index and count, with nothing random in
        // them. Sealing again under the same key must therefore repeat the file exactly, and that
        // makes a byte comparison possible.
        const QByteArray box = MediaCryptoV2::sealChunk(k, np, static_cast<quint32>(i), static_cast<quint32>(n),
            bytesOf(plain.sliced(i * C, MediaCryptoV2::plainChunkLength(plain.size(), n, i))));
        file += box;
        // The root is the SHA-256 of the chunk digests joined in index order, so code that
        // finishes chunks out of order still has to put their digests in order.
        digests += toByteArray(sha256(bytesOf(box)));
    }
    return { file, toByteArray(sha256(bytesOf(digests))) };
}

// Sets the worker pool's size for one scope.
class WorkerThreads {
public:
    // The old size is saved in the initializer, before the body changes it. The pool belongs to
    // the whole process, so the destructor has to put that size back for later tests.
    explicit WorkerThreads(int count) : m_before(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(count);
    }
    ~WorkerThreads() { QThreadPool::globalInstance()->setMaxThreadCount(m_before); }

private:
    int m_before;
};

TEST_F(MediaSealTest, v2_files_sealed_and_opened_side_by_side_equal_chunk_by_chunk_results)
{
    constexpr qint64 W = MediaCryptoV2::kChunksInFlight;
    // Sizes around a chunk's edges and the window's, and a file that goes
    // round the window twice; each also on a worker pool of one thread,
    // where the sealing thread must run every chunk itself.
    for (const int threads : { QThreadPool::globalInstance()->maxThreadCount(), 1 }) {
        // The guard needs a name: an unnamed temporary would be destroyed at the end of this line
        // and restore the pool at once. The list of thread counts is evaluated before the first
        // guard exists, so it holds the pool's original size.
        const WorkerThreads pool(threads);
        // C - 1 and C fill one chunk, C + 1 starts a second. W * C fills the window exactly and
        // one byte more goes past it. The largest size makes 2 * W + 2 chunks, the last with 7
        // bytes.
        for (const qint64 size : { qint64(1), C - 1, C, C + 1, W * C, W * C + 1, (2 * W + 1) * C + 7 }) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", threads " << threads);
            const QByteArray plain = pattern(size, static_cast<int>(size % 17));
            const MediaV2Key key = sealed(plain);
            const auto [file, root] = sealedOneByOne(plain, key);
            // Comparing inside EXPECT_TRUE keeps megabytes of binary data out of the failure text.
            EXPECT_TRUE(readFile(path("sealed")) == file) << "sealed bytes differ";
            EXPECT_EQ(key.root(), root);
            await(MediaCryptoV2::openFile(path("sealed"), path("opened"), key));
            EXPECT_TRUE(readFile(path("opened")) == plain) << "opened bytes differ";
            EXPECT_TRUE(MediaCryptoV2::openBytes(file, key) == plain) << "bytes opened in memory differ";
        }
    }
}

TEST_F(MediaSealTest, v2_open_of_a_file_longer_than_the_window_fails_on_an_early_tampered_chunk)
{
    // More than two windows, so chunks are still unread when the early failure turns up.
    const qint64 n = 2 * MediaCryptoV2::kChunksInFlight + 3;
    const MediaV2Key key = sealed(pattern(n * C));
    QByteArray file = readFile(path("sealed"));
    // Chunk 1 belongs to the first window, and n - 2 is the last but one, reached after many
    // chunks have opened well.
    for (const qint64 chunk : { qint64(1), n - 2 }) {
        SCOPED_TRACE(chunk);
        // Each round damages a copy of the intact file, so the second case has one bad chunk and
        // not two.
        QByteArray tampered = file;
        const qint64 at = chunk * MediaCryptoV2::kSealedChunkSize + 100;
        tampered[at] = static_cast<char>(tampered[at] ^ 0x01);
        writeFile(path("sealed"), tampered);
        expectFailure<CryptoAuthError>(
            [&] { await(MediaCryptoV2::openFile(path("sealed"), path("out"), key)); }, "media authentication failed");
        // The chunks before the bad one were valid, yet no part of the output may remain.
        EXPECT_FALSE(QFileInfo::exists(path("out")));
        expectFailure<CryptoAuthError>([&] { MediaCryptoV2::openBytes(tampered, key); }, "media authentication failed");
    }
}

TEST_F(MediaSealTest, v2_root_of_a_cut_or_extended_file_hashes_chunks_up_to_the_first_short_one)
{
    constexpr qint64 S = MediaCryptoV2::kSealedChunkSize;
    const qint64 n = 2 * MediaCryptoV2::kChunksInFlight + 3;
    // The last chunk holds C - 5 bytes, so its expected length differs from that of the others.
    const qint64 size = n * C - 5;
    const MediaV2Key key = sealed(pattern(size));
    const QByteArray file = readFile(path("sealed"));
    // The root read one chunk after the other, stopping after the first
    // chunk that comes out short.
    auto rootReadInOrder = [&](const QByteArray& bytes) {
        QByteArray digests;
        for (qint64 i = 0; i < n; ++i) {
            // mid returns whatever is left, down to nothing past the end, so a short chunk shows
            // by its size.
            const QByteArray box = bytes.mid(i * S, MediaCryptoV2::plainChunkLength(size, n, i) + 16);
            // A short chunk still contributes its digest before the loop stops. A file cut 100
            // bytes into chunk 1 gives two digests, one of a whole chunk and one of those 100
            // bytes. A cut on a chunk border adds the digest of an empty rest.
            digests += toByteArray(sha256(bytesOf(box)));
            if (box.size() < MediaCryptoV2::plainChunkLength(size, n, i) + 16)
                break;
        }
        return toByteArray(sha256(bytesOf(digests)));
    };
    struct Row {
        const char* name;
        QByteArray bytes;
    };
    // The 40 bytes after the last chunk lie beyond the length read for it, so that row has the
    // same root as the whole file.
    for (const Row& row : { Row { "inside chunk 1", file.first(S + 100) },
             Row { "at the end of a chunk past the window", file.first((MediaCryptoV2::kChunksInFlight + 1) * S) },
             Row { "inside the last chunk", file.first(file.size() - 1) }, Row { "whole", file },
             Row { "with bytes after the last chunk", file + QByteArray(40, 'x') } }) {
        SCOPED_TRACE(row.name);
        writeFile(path("sealed"), row.bytes);
        EXPECT_EQ(await(MediaCryptoV2::rootOfFile(path("sealed"), size, n)), rootReadInOrder(row.bytes));
    }
    // Ties the helper to the root made while sealing; without this, the helper and rootOfFile
    // could agree on a wrong value.
    EXPECT_EQ(rootReadInOrder(file), key.root());
}

TEST_F(MediaSealTest, v2_seal_into_a_full_device_fails_with_the_write_error)
{
    // On Linux this device can be opened for writing but reports a lack of space on every write,
    // which brings about the error without filling a disk.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        VELKANI_SKIP_OR_FAIL("/dev/full is missing");
    // Three windows of chunks, so the write error arrives while there is still more to seal.
    writeFile(path("plain"), pattern(3 * MediaCryptoV2::kChunksInFlight * C));
    expectFailure<MediaFileError>([&] { await(MediaCryptoV2::sealFile(path("plain"), QStringLiteral("/dev/full"))); },
        "cannot write sealed file");
}

// ---- the v2 key record ----

TEST(MediaV2KeyTest, decode_accepts_only_well_formed_texts)
{
    const QString k = QString(43, u'A'), np = QString(11, u'E'), root = QString(43, u'I');
    const QString good = QStringLiteral("v2:") + k + u':' + np + QStringLiteral(":2:1048577:") + root;
    ASSERT_TRUE(MediaV2Key::decode(good));
    EXPECT_EQ(MediaV2Key::decode(good)->encode(), good);
    // One "=" is the correct padding for both field lengths, and decoding accepts it although
    // encode leaves it out.
    EXPECT_TRUE(MediaV2Key::decode(
        QStringLiteral("v2:") + k + u'=' + u':' + np + u'=' + QStringLiteral(":2:1048577:") + root + u'='));
    // Where possible a row is consistent apart from its one defect. Count 0 would suit size 0, and
    // count 1 would suit size 5, so the zero and the plus sign are what get refused. The
    // 42-character key decodes to 31 bytes, and at 45 characters a single one is left over, whose
    // 6 bits cannot make a byte.
    const struct {
        const char* name;
        QString text;
    } bad[] = {
        { "four fields", QStringLiteral("v2:") + k + u':' + np + QStringLiteral(":2:1048577") },
        { "six fields", good + QStringLiteral(":x") },
        { "31-byte key", QStringLiteral("v2:") + QString(42, u'A') + u':' + np + QStringLiteral(":2:1048577:") + root },
        { "size 0", QStringLiteral("v2:") + k + u':' + np + QStringLiteral(":0:0:") + root },
        { "n not ceil(size/C)", QStringLiteral("v2:") + k + u':' + np + QStringLiteral(":3:1048577:") + root },
        { "sign in size", QStringLiteral("v2:") + k + u':' + np + QStringLiteral(":1:+5:") + root },
        { "two '=' after a 32-byte key",
            QStringLiteral("v2:") + k + QStringLiteral("==:") + np + QStringLiteral(":2:1048577:") + root },
        { "'=' inside a field",
            QStringLiteral("v2:") + QString(20, u'A') + u'=' + QString(22, u'A') + u':' + np
                + QStringLiteral(":2:1048577:") + root },
        { "standard alphabet in a url field",
            QStringLiteral("v2:") + QString(42, u'A') + u'+' + u':' + np + QStringLiteral(":2:1048577:") + root },
        { "a length of 1 mod 4",
            QStringLiteral("v2:") + QString(45, u'A') + u':' + np + QStringLiteral(":2:1048577:") + root },
    };
    for (const auto& row : bad) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(MediaV2Key::decode(row.text));
    }
}

TEST(MediaV2KeyTest, wire_form_round_trips_and_descriptors_fall_back_to_v1_keys)
{
    // 2 * C + 5 bytes need three chunks, so the count fits the size.
    const MediaV2Key key(randomBytes(32), randomBytes(8), 3, 2 * C + 5, randomBytes(32));
    const Json wire = key.wire();
    std::vector<std::string> keys;
    for (const auto& [name, value] : wire.items())
        keys.push_back(name);
    // The order is compared too, so Json must keep the order of insertion; sorted by name, the
    // list would start with "key".
    EXPECT_EQ(keys, (std::vector<std::string> { "v", "key", "np", "n", "size", "root" }));
    // On the wire the key is padded standard base64, 44 characters, unlike the 43 URL-safe ones of
    // the text form.
    EXPECT_EQ(wire["key"].get<std::string>().size(), 44u);
    EXPECT_EQ(MediaV2Key::fromWire(wire), key);
    Json v1 = wire;
    v1["v"] = 1;
    EXPECT_FALSE(MediaV2Key::fromWire(v1));
    Json badCount = wire;
    // Two chunks hold at most 2 * C bytes, five fewer than the size states.
    badCount["n"] = 2;
    EXPECT_FALSE(MediaV2Key::fromWire(badCount));
    Json real = wire;
    // The fraction is cut off, not rounded: 2097157.7 becomes 2097157. Rounding up would give a
    // different key record.
    real["size"] = double(2 * C + 5) + 0.7; // numbers are taken as integers
    EXPECT_EQ(MediaV2Key::fromWire(real), key);
    Json unpadded = wire;
    unpadded["key"] = wire["key"].get<std::string>().substr(0, 43);
    EXPECT_EQ(MediaV2Key::fromWire(unpadded), key) << "the standard base64 key may leave out its padding";
    Json urlAlphabet = wire;
    // The length of 44 is right, so only the "-", which standard base64 lacks, can cause the
    // refusal.
    urlAlphabet["key"] = std::string(42, 'A') + "-=";
    EXPECT_FALSE(MediaV2Key::fromWire(urlAlphabet)) << "the wire key is standard base64";
    Json countAsText = wire;
    countAsText["n"] = "3";
    EXPECT_FALSE(MediaV2Key::fromWire(countAsText));

    // A complete v2 descriptor becomes the encoded key text. One without the v2 fields gives its
    // "key" text unchanged, as a v1 key, and a "key" that is not text gives none.
    EXPECT_EQ(MediaV2Key::rowKeyOfDescriptor(wire), key.encode());
    EXPECT_EQ(MediaV2Key::rowKeyOfDescriptor(Json { { "key", "abc=" } }), QStringLiteral("abc="));
    EXPECT_FALSE(MediaV2Key::rowKeyOfDescriptor(Json { { "key", 5 } }));
}

} // namespace
} // namespace velkani::test
