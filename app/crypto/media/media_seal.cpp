#include "app/crypto/media/media_seal.h"

#include "app/crypto/media/chunk_io.h"
#include "app/crypto/primitives/aes_gcm.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/encoding.h"
#include "app/crypto/primitives/random.h"
#include "app/util/ordered_pipeline.h"
#include "app/util/worker.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <limits>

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

std::span<std::uint8_t> writable(QByteArray& bytes)
{
    return { reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<std::size_t>(bytes.size()) };
}

void sealChunkInto(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 8> np, quint32 i, quint32 n,
    ByteView plain, std::span<std::uint8_t> out)
{
    aes256GcmSealInto(key, MediaCryptoV2::nonce(np, i), plain, MediaCryptoV2::aad(i, n, i + 1 == n), out);
}

// Opens chunk i into `out`, which holds its plain length.
void openChunkInto(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 8> np, quint32 i, quint32 n,
    ByteView sealed, std::span<std::uint8_t> out)
{
    if (sealed.size() < static_cast<std::size_t>(MediaCryptoV2::kTagBytes) + 1)
        throw CryptoFormatError("chunk too short");
    if (!aes256GcmOpenInto(key, MediaCryptoV2::nonce(np, i), sealed, MediaCryptoV2::aad(i, n, i + 1 == n), out))
        throw CryptoAuthError("media authentication failed");
}

// Runs step(i, slot) for every chunk i in [0, n) on the worker pool,
// kChunksInFlight at a time, no two at once with the same slot. Each step
// reads and writes its own chunk at the chunk's offset, so no chunk waits
// for a single writing thread. The first failure in chunk order passes on,
// as one chunk after the other would, once no step runs any more.
template <typename Step> void forEachChunk(qint64 n, Step step)
{
    runInOrder(
        *QThreadPool::globalInstance(), n, MediaCryptoV2::kChunksInFlight,
        [&](qint64 i, int slot) {
            step(i, slot);
            return true;
        },
        [](qint64, bool) {});
}

// The slots forEachChunk uses for n chunks.
int slotsFor(qint64 n)
{
    return static_cast<int>(std::clamp<qint64>(n, 1, MediaCryptoV2::kChunksInFlight));
}

// The buffers of a file whose chunks hold `size` plain bytes in all.
ChunkBuffers buffersFor(qint64 size, qint64 n)
{
    return ChunkBuffers(slotsFor(n), std::min(size, MediaCryptoV2::kChunkSize) + MediaCryptoV2::kTagBytes);
}

void openForReading(QFile& file, const char* failure)
{
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw MediaFileError(failure);
}

// Chunk i's digest in its place among those the root is taken over.
void putDigest(char* digests, qint64 i, const std::array<std::uint8_t, 32>& digest)
{
    std::copy(digest.begin(), digest.end(), digests + i * 32);
}

QByteArray rootOfDigests(const QByteArray& digests)
{
    return toByteArray(sha256(bytesOf(digests)));
}

// Chunks are read, sealed, hashed and written side by side, each at its
// place, so the sealed file and its root are those of sealing one chunk
// after the other.
MediaV2Key sealFileNow(const QString& plainPath, const QString& sealedPath, const QByteArray& key, const QByteArray& np)
{
    QFile plain(plainPath);
    openForReading(plain, "cannot read plain file");
    const qint64 size = plain.size();
    if (size == 0)
        throw CryptoFormatError("empty item");
    const qint64 n = MediaV2Key::chunksFor(size);
    if (n > std::numeric_limits<quint32>::max())
        throw CryptoArgumentError("input too large");
    QFile sealed(sealedPath);
    if (!sealed.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw MediaFileError("cannot write sealed file");

    ChunkBuffers buffers = buffersFor(size, n);
    QByteArray digests(static_cast<qsizetype>(n * 32), Qt::Uninitialized);
    char* const digestAt = digests.data();
    forEachChunk(n, [&](qint64 i, int slot) {
        const qint64 length = MediaCryptoV2::plainChunkLength(size, n, i);
        const ByteView chunk = readAt(plain, i * MediaCryptoV2::kChunkSize, buffers.input(slot, length));
        if (static_cast<qint64>(chunk.size()) != length)
            throw MediaFileError("plain file changed while sealing");
        const auto box = buffers.output(slot, length + MediaCryptoV2::kTagBytes);
        sealChunkInto(key32(key), np8(np), static_cast<quint32>(i), static_cast<quint32>(n), chunk, box);
        putDigest(digestAt, i, sha256(box));
        if (!writeAt(sealed, i * MediaCryptoV2::kSealedChunkSize, box))
            throw MediaFileError("cannot write sealed file");
    });
    return MediaV2Key(key, np, n, size, rootOfDigests(digests));
}

// Chunks are read, opened and written side by side, each at its place.
void openFileNow(const QString& sealedPath, const QString& plainPath, const QString& keyText)
{
    const auto key = MediaV2Key::decode(keyText);
    if (!key)
        throw CryptoFormatError("media key is not a v2 key");
    const quint32 n = chunkCount(*key);
    QFile sealed(sealedPath);
    openForReading(sealed, "cannot read sealed file");
    if (sealed.size() != sealedLength(*key))
        throw CryptoFormatError("object length");

    QFile plain(plainPath);
    // Owner-only from creation: the plaintext never exists with wider rights.
    if (!plain.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw MediaFileError("cannot write plain file");
    ChunkBuffers buffers = buffersFor(key->size(), n);
    auto openOne = [&](qint64 i, int slot) {
        const qint64 length = MediaCryptoV2::plainChunkLength(key->size(), n, i);
        const ByteView box = readAt(
            sealed, i * MediaCryptoV2::kSealedChunkSize, buffers.input(slot, length + MediaCryptoV2::kTagBytes));
        if (static_cast<qint64>(box.size()) != length + MediaCryptoV2::kTagBytes)
            throw CryptoFormatError("object length");
        const auto part = buffers.output(slot, length);
        openChunkInto(key32(key->key()), np8(key->np()), static_cast<quint32>(i), n, box, part);
        if (!writeAt(plain, i * MediaCryptoV2::kChunkSize, part))
            throw MediaFileError("cannot write plain file");
    };
    try {
        forEachChunk(n, openOne);
        plain.close();
    } catch (...) {
        plain.close();
        plain.remove();
        throw;
    }
}

// Chunks are read and hashed side by side. Only those up to the first short
// one are read: a file that ends early can never match a true root, and
// stopping there keeps a key with an absurd chunk count from hashing for
// minutes.
QByteArray rootOfFileNow(const QString& sealedPath, qint64 size, qint64 n)
{
    constexpr qint64 S = MediaCryptoV2::kSealedChunkSize;
    QFile sealed(sealedPath);
    openForReading(sealed, "cannot read sealed file");
    const qint64 fileSize = sealed.size();
    // Every chunk but the last is S bytes long, so the first short one
    // follows from the file's length.
    const qint64 count = std::max<qint64>(std::min(n, fileSize / S + 1), 0);
    // The bytes chunk i has in the file: its length, or what is left.
    auto readable = [&](qint64 i) {
        return std::clamp<qint64>(MediaCryptoV2::plainChunkLength(size, n, i) + MediaCryptoV2::kTagBytes, 0,
            std::max<qint64>(fileSize - i * S, 0));
    };
    ChunkBuffers buffers(slotsFor(count), count > 0 ? std::max(readable(0), readable(count - 1)) : 0);
    QByteArray digests(static_cast<qsizetype>(count * 32), Qt::Uninitialized);
    char* const digestAt = digests.data();
    forEachChunk(count, [&](qint64 i, int slot) {
        putDigest(digestAt, i, sha256(readAt(sealed, i * S, buffers.input(slot, readable(i)))));
    });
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
    QByteArray box(static_cast<qsizetype>(plain.size()) + kTagBytes, Qt::Uninitialized);
    sealChunkInto(key, np, i, n, plain, writable(box));
    return box;
}

QByteArray MediaCryptoV2::openChunk(
    std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 8> np, quint32 i, quint32 n, ByteView sealed)
{
    QByteArray plain(std::max<qsizetype>(static_cast<qsizetype>(sealed.size()) - kTagBytes, 0), Qt::Uninitialized);
    openChunkInto(key, np, i, n, sealed, writable(plain));
    return plain;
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
    const ByteView all = bytesOf(sealed);
    // Chunks open side by side, each straight into its place in the result.
    QByteArray plain(static_cast<qsizetype>(key.size()), Qt::Uninitialized);
    preferHugePages(plain);
    const std::span<std::uint8_t> into = writable(plain);
    try {
        forEachChunk(n, [&](qint64 i, int) {
            const auto length = static_cast<std::size_t>(plainChunkLength(key.size(), n, i));
            openChunkInto(key32(key.key()), np8(key.np()), static_cast<quint32>(i), n,
                all.subspan(static_cast<std::size_t>(i * kSealedChunkSize), length + kTagBytes),
                into.subspan(static_cast<std::size_t>(i * kChunkSize), length));
        });
    } catch (...) {
        wipe(plain);
        throw;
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
