#include "app/crypto/media/media_seal.h"

#include "app/crypto/media/chunk_readers.h"
#include "app/crypto/primitives/aes_gcm.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/util/ordered_pipeline.h"
#include "app/util/worker.h"

#include <QFile>
#include <QtEndian>

#include <limits>
#include <vector>

namespace velkani {
namespace {

constexpr char kAadPrefix[] = "vlk-media-v2";
constexpr std::size_t kAadPrefixBytes = sizeof(kAadPrefix) - 1;

Secret<32> v1KeyOf(const QString& text)
{
    auto bytes = fromBase64(text);
    if (!bytes)
        throw CryptoFormatError("media key is not base64");
    if (bytes->size() != 32) {
        wipe(*bytes);
        throw CryptoFormatError("media key length");
    }
    Secret<32> key(std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(bytes->constData()), 32));
    wipe(*bytes);
    return key;
}

std::span<const std::uint8_t, 32> key32(const QByteArray& bytes)
{
    return std::span<const std::uint8_t, 32>(reinterpret_cast<const std::uint8_t*>(bytes.constData()), 32);
}

std::span<const std::uint8_t, 8> np8(const QByteArray& bytes)
{
    return std::span<const std::uint8_t, 8>(reinterpret_cast<const std::uint8_t*>(bytes.constData()), 8);
}

// Chunk indexes travel as unsigned 32-bit numbers in the nonce and the
// associated data; a count beyond that cannot describe a real sealed file.
quint32 chunkCount(const MediaV2Key& key)
{
    if (key.n() < 1 || key.n() > std::numeric_limits<quint32>::max())
        throw CryptoFormatError("object length");
    return static_cast<quint32>(key.n());
}

qint64 sealedLength(const MediaV2Key& key)
{
    return key.size() + MediaCryptoV2::kTagBytes * key.n();
}

void writeAll(QFile& file, const QByteArray& bytes, const char* what)
{
    if (file.write(bytes) != bytes.size())
        throw MediaFileError(what);
}

QByteArray rootOfDigests(const std::vector<std::array<std::uint8_t, 32>>& digests)
{
    QByteArray joined;
    joined.reserve(static_cast<qsizetype>(digests.size() * 32));
    for (const auto& d : digests)
        joined.append(reinterpret_cast<const char*>(d.data()), 32);
    return toByteArray(sha256(bytesOf(joined)));
}

// Plain bytes of one chunk, wiped wherever they are dropped: also when a
// failure elsewhere in the pipeline discards a chunk in flight.
struct PlainChunk {
    QByteArray bytes;

    PlainChunk() = default;
    PlainChunk(PlainChunk&&) noexcept = default;
    PlainChunk& operator=(PlainChunk&&) noexcept = default;
    ~PlainChunk() { wipe(bytes); }
};

struct SealedChunk {
    QByteArray box;
    std::array<std::uint8_t, 32> digest;
};

// Chunks are read, sealed and hashed side by side; this thread writes them
// in order, so the sealed file and its root are those of sealing one chunk
// after the other.
MediaV2Key sealFileNow(const QString& plainPath, const QString& sealedPath, const QByteArray& key, const QByteArray& np)
{
    ChunkReaders plain(plainPath, MediaCryptoV2::kChunksInFlight, "cannot read plain file");
    const qint64 size = plain.size();
    if (size == 0)
        throw CryptoFormatError("empty item");
    const qint64 n = MediaV2Key::chunksFor(size);
    if (n > std::numeric_limits<quint32>::max())
        throw CryptoArgumentError("input too large");
    QFile sealed(sealedPath);
    if (!sealed.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw MediaFileError("cannot write sealed file");

    auto sealOne = [&](qint64 i, int slot) {
        PlainChunk chunk;
        const qint64 length = MediaCryptoV2::plainChunkLength(size, n, i);
        if (!plain.readAt(slot, i * MediaCryptoV2::kChunkSize, length, chunk.bytes))
            throw MediaFileError("plain file changed while sealing");
        SealedChunk out;
        out.box = MediaCryptoV2::sealChunk(
            key32(key), np8(np), static_cast<quint32>(i), static_cast<quint32>(n), bytesOf(chunk.bytes));
        out.digest = sha256(bytesOf(out.box));
        return out;
    };
    std::vector<std::array<std::uint8_t, 32>> digests;
    digests.reserve(static_cast<std::size_t>(n));
    auto writeOne = [&](qint64, SealedChunk chunk) {
        writeAll(sealed, chunk.box, "cannot write sealed file");
        digests.push_back(chunk.digest);
    };
    runInOrder(*QThreadPool::globalInstance(), n, MediaCryptoV2::kChunksInFlight, sealOne, writeOne);
    if (!sealed.flush())
        throw MediaFileError("cannot write sealed file");
    return MediaV2Key(key, np, n, size, rootOfDigests(digests));
}

// Chunks are read and opened side by side; this thread writes them in order.
void openFileNow(const QString& sealedPath, const QString& plainPath, const QString& keyText)
{
    const auto key = MediaV2Key::decode(keyText);
    if (!key)
        throw CryptoFormatError("media key is not a v2 key");
    const quint32 n = chunkCount(*key);
    ChunkReaders sealed(sealedPath, MediaCryptoV2::kChunksInFlight, "cannot read sealed file");
    if (sealed.size() != sealedLength(*key))
        throw CryptoFormatError("object length");

    QFile plain(plainPath);
    // Owner-only from creation: the plaintext never exists with wider rights.
    if (!plain.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw MediaFileError("cannot write plain file");
    auto openOne = [&](qint64 i, int slot) {
        QByteArray box;
        const qint64 length = MediaCryptoV2::plainChunkLength(key->size(), n, i) + MediaCryptoV2::kTagBytes;
        if (!sealed.readAt(slot, i * MediaCryptoV2::kSealedChunkSize, length, box))
            throw CryptoFormatError("object length");
        PlainChunk part;
        part.bytes = MediaCryptoV2::openChunk(*key, static_cast<quint32>(i), bytesOf(box));
        return part;
    };
    auto writeOne = [&](qint64, PlainChunk part) { writeAll(plain, part.bytes, "cannot write plain file"); };
    try {
        runInOrder(*QThreadPool::globalInstance(), n, MediaCryptoV2::kChunksInFlight, openOne, writeOne);
        if (!plain.flush())
            throw MediaFileError("cannot write plain file");
        plain.close();
    } catch (...) {
        plain.close();
        plain.remove();
        throw;
    }
}

QByteArray rootOfFileNow(const QString& sealedPath, qint64 size, qint64 n)
{
    QFile sealed(sealedPath);
    if (!sealed.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw MediaFileError("cannot read sealed file");
    std::vector<std::array<std::uint8_t, 32>> digests;
    QByteArray box;
    for (qint64 i = 0; i < n; ++i) {
        const bool whole
            = readExactly(sealed, box, MediaCryptoV2::plainChunkLength(size, n, i) + MediaCryptoV2::kTagBytes);
        digests.push_back(sha256(bytesOf(box)));
        // A file that ends early can never match a true root; stopping here
        // keeps a key with an absurd chunk count from hashing for minutes.
        if (!whole)
            break;
    }
    return rootOfDigests(digests);
}

} // namespace

// ---- version 1 ----

QByteArray MediaCrypto::sealBox(ByteView plain, std::span<const std::uint8_t, 32> key)
{
    std::array<std::uint8_t, kGcmNonceSize> nonce;
    randomFill(nonce);
    QByteArray box = toByteArray(nonce);
    box.append(aes256GcmSeal(key, nonce, plain));
    return box;
}

QByteArray MediaCrypto::openBox(ByteView box, std::span<const std::uint8_t, 32> key)
{
    if (box.size() < static_cast<std::size_t>(kBoxOverhead))
        throw CryptoArgumentError("blob too short");
    const auto nonce = box.first<kGcmNonceSize>();
    auto plain = aes256GcmOpen(key, nonce, box.subspan(kGcmNonceSize));
    if (!plain)
        throw CryptoAuthError("media authentication failed");
    return std::move(*plain);
}

QCoro::Task<SealedMedia> MediaCrypto::seal(QByteArray plain)
{
    auto key = randomSecret<32>();
    SealedMedia out;
    out.keyB64 = base64(key.bytes());
    if (plain.size() < kBackgroundFrom) {
        out.blob = sealBox(bytesOf(plain), key.bytes());
    } else {
        auto job = [plain = std::move(plain), key = std::move(key)]() { return sealBox(bytesOf(plain), key.bytes()); };
        out.blob = co_await runOnWorker(std::move(job));
    }
    co_return out;
}

QCoro::Task<QByteArray> MediaCrypto::sealWithKey(QByteArray plain, QString keyB64)
{
    auto key = v1KeyOf(keyB64);
    if (plain.size() < kBackgroundFrom)
        co_return sealBox(bytesOf(plain), key.bytes());
    auto job = [plain = std::move(plain), key = std::move(key)]() { return sealBox(bytesOf(plain), key.bytes()); };
    co_return co_await runOnWorker(std::move(job));
}

QCoro::Task<QByteArray> MediaCrypto::open(QByteArray sealed, QString key)
{
    if (const auto v2 = MediaV2Key::decode(key))
        co_return MediaCryptoV2::openBytes(sealed, *v2);
    auto k = v1KeyOf(key);
    if (sealed.size() < kBackgroundFrom)
        co_return openBox(bytesOf(sealed), k.bytes());
    auto job = [sealed = std::move(sealed), k = std::move(k)]() { return openBox(bytesOf(sealed), k.bytes()); };
    co_return co_await runOnWorker(std::move(job));
}

// ---- version 2 ----

qint64 MediaCryptoV2::plainChunkLength(qint64 size, qint64 n, qint64 i)
{
    return i == n - 1 ? size - (n - 1) * kChunkSize : kChunkSize;
}

std::array<std::uint8_t, 12> MediaCryptoV2::nonce(std::span<const std::uint8_t, 8> np, quint32 i)
{
    std::array<std::uint8_t, 12> out;
    std::copy(np.begin(), np.end(), out.begin());
    qToBigEndian(i, out.data() + 8);
    return out;
}

std::array<std::uint8_t, 21> MediaCryptoV2::aad(quint32 i, quint32 n, bool final)
{
    std::array<std::uint8_t, 21> out;
    std::copy_n(reinterpret_cast<const std::uint8_t*>(kAadPrefix), kAadPrefixBytes, out.begin());
    qToBigEndian(i, out.data() + 12);
    qToBigEndian(n, out.data() + 16);
    out[20] = final ? 1 : 0;
    return out;
}

QByteArray MediaCryptoV2::sealChunk(
    std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 8> np, quint32 i, quint32 n, ByteView plain)
{
    return aes256GcmSeal(key, nonce(np, i), plain, aad(i, n, i + 1 == n));
}

QByteArray MediaCryptoV2::openChunk(
    std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 8> np, quint32 i, quint32 n, ByteView sealed)
{
    if (sealed.size() < static_cast<std::size_t>(kTagBytes) + 1)
        throw CryptoFormatError("chunk too short");
    auto plain = aes256GcmOpen(key, nonce(np, i), sealed, aad(i, n, i + 1 == n));
    if (!plain)
        throw CryptoAuthError("media authentication failed");
    return std::move(*plain);
}

QByteArray MediaCryptoV2::openChunk(const MediaV2Key& key, quint32 i, ByteView sealed)
{
    return openChunk(key32(key.key()), np8(key.np()), i, chunkCount(key), sealed);
}

QByteArray MediaCryptoV2::openBytes(const QByteArray& sealed, const MediaV2Key& key)
{
    const quint32 n = chunkCount(key);
    if (sealed.size() != sealedLength(key))
        throw CryptoFormatError("object length");
    QByteArray plain;
    plain.reserve(static_cast<qsizetype>(key.size()));
    qint64 at = 0;
    for (quint32 i = 0; i < n; ++i) {
        const qint64 length = plainChunkLength(key.size(), n, i) + kTagBytes;
        plain.append(
            openChunk(key, i, bytesOf(sealed).subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(length))));
        at += length;
    }
    return plain;
}

QCoro::Task<MediaV2Key> MediaCryptoV2::sealFile(QString plainPath, QString sealedPath)
{
    // Drawn here, before the work moves: the worker receives plain values only.
    QByteArray key = randomBytes(32);
    QByteArray np = randomBytes(8);
    auto job = [plainPath = std::move(plainPath), sealedPath = std::move(sealedPath), key = std::move(key),
                   np = std::move(np)]() { return sealFileNow(plainPath, sealedPath, key, np); };
    co_return co_await runOnWorker(std::move(job));
}

QCoro::Task<> MediaCryptoV2::openFile(QString sealedPath, QString plainPath, MediaV2Key key)
{
    auto job = [sealedPath = std::move(sealedPath), plainPath = std::move(plainPath), text = key.encode()]() {
        openFileNow(sealedPath, plainPath, text);
    };
    co_await runOnWorker(std::move(job));
}

QCoro::Task<QByteArray> MediaCryptoV2::rootOfFile(QString sealedPath, qint64 size, qint64 n)
{
    auto job = [sealedPath = std::move(sealedPath), size, n]() { return rootOfFileNow(sealedPath, size, n); };
    co_return co_await runOnWorker(std::move(job));
}

} // namespace velkani
