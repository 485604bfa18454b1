#pragma once

// Sealed media formats.
//
// Version 1 (`MediaCrypto`): one AES-256-GCM box over a whole byte string,
// nonce (12) || ciphertext || tag (16), under a random key whose text is the
// standard base64 of its 32 bytes. A box is always 28 bytes longer than its
// content.
//
// Version 2 (`MediaCryptoV2`): a file sealed in chunks of 1 MiB of plain data,
// each chunk AES-256-GCM ciphertext || tag under the file key, with a nonce
// and associated data that bind it to its index, the chunk count and whether
// it is the last one. The sealed file is the sealed chunks back to back and
// nothing else; its root is SHA-256 over the SHA-256 digests of the sealed
// chunks in order.
//
// Failures: CryptoArgumentError "blob too short"; CryptoFormatError "empty
// item", "object length", "chunk too short" and for key texts that do not
// decode; CryptoAuthError "media authentication failed" for a wrong key or
// damaged or misplaced data; MediaFileError for the file system.

#include "app/crypto/media/media_v2_key.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/secret.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>

namespace velkani {

// A file could not be opened, read or written.
class MediaFileError : public CryptoError {
public:
    using CryptoError::CryptoError;
};

// A v1 box and the key text it was sealed under.
struct SealedMedia {
    QByteArray blob;
    QString keyB64;
};

class MediaCrypto {
public:
    static constexpr qsizetype kNonceBytes = 12;
    static constexpr qsizetype kBoxOverhead = 28;
    // Inputs of this many bytes and more are sealed and opened on the worker
    // pool so the event loop stays responsive.
    static constexpr qsizetype kBackgroundFrom = 262144;

    // Seals under a fresh random key.
    static QCoro::Task<SealedMedia> seal(QByteArray plain);
    // Seals under the key of a v1 key text, with a fresh nonce.
    static QCoro::Task<QByteArray> sealWithKey(QByteArray plain, QString keyB64);
    // Opens a v1 box, or the sealed chunks of a v2 file when the key text is a
    // valid v2 key text.
    static QCoro::Task<QByteArray> open(QByteArray sealed, QString key);

    // The synchronous v1 steps behind seal and open, for callers that already
    // run off the event loop or hold a small input.
    static QByteArray sealBox(ByteView plain, std::span<const std::uint8_t, 32> key);
    static QByteArray openBox(ByteView box, std::span<const std::uint8_t, 32> key);
};

class MediaCryptoV2 {
public:
    static constexpr qint64 kChunkSize = MediaV2Key::kChunkSize;
    static constexpr qint64 kTagBytes = 16;
    static constexpr qint64 kSealedChunkSize = kChunkSize + kTagBytes;
    // Chunks that sealFile, openFile, rootOfFile and openBytes read, seal or
    // open, hash and write side by side on the worker pool. Bounds the
    // memory of the file operations to twice this many chunks (each one's
    // input and output) whatever the file's size.
    static constexpr int kChunksInFlight = 8;

    // Seals a plain file into a sealed file (created or truncated) on the
    // worker pool, chunks in flight side by side, each written at its place.
    // On failure the partly written sealed file stays for the caller to
    // remove.
    static QCoro::Task<MediaV2Key> sealFile(QString plainPath, QString sealedPath);
    // Opens a sealed file into a plain file (created owner-only, or
    // truncated) on the worker pool, chunks in flight side by side, each
    // written at its place. On any failure the plain file is gone.
    static QCoro::Task<> openFile(QString sealedPath, QString plainPath, MediaV2Key key);
    // The root of a sealed file read with the chunk lengths of `size` and
    // `n`; a short file simply gives another root.
    static QCoro::Task<QByteArray> rootOfFile(QString sealedPath, qint64 size, qint64 n);

    // The plaintext of a whole sealed file held in memory, its chunks opened
    // side by side on the worker pool while the caller waits. The root is
    // not looked at: receivers check it against the download before opening.
    static QByteArray openBytes(const QByteArray& sealed, const MediaV2Key& key);

    static QByteArray sealChunk(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 8> np, quint32 i,
        quint32 n, ByteView plain);
    static QByteArray openChunk(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t, 8> np, quint32 i,
        quint32 n, ByteView sealed);
    // openChunk with the key and nonce prefix of a decoded key record.
    static QByteArray openChunk(const MediaV2Key& key, quint32 i, ByteView sealed);

    static std::array<std::uint8_t, 12> nonce(std::span<const std::uint8_t, 8> np, quint32 i);
    static std::array<std::uint8_t, 21> aad(quint32 i, quint32 n, bool final);

    // Plain length of chunk i of a file of `size` bytes in `n` chunks.
    static qint64 plainChunkLength(qint64 size, qint64 n, qint64 i);
};

} // namespace velkani
