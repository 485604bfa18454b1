#pragma once

// The one file every backup leaves the device as: "VLKB2\n", the length L
// of the sealed document (4 bytes, most significant first), the document's
// compact JSON sealed under the backup key (nonce, AES-256-GCM ciphertext,
// tag), the listed media files byte for byte in the order of its "media"
// entries, then random filler. The sealed document and the whole file are
// each rounded up to a size step (padding the document with a trailing
// "pad" member of "x" letters), so sizes say little about the content.

#include "app/util/json.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace velkani {

// Fixed texts that name no file.
class BackupArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BackupArchive {
public:
    BackupArchive() = delete;

    static constexpr QByteArrayView kMagic = "VLKB2\n";
    static constexpr qint64 kHeaderBytes = 10;
    static constexpr qint64 kMinStep = 65536;
    static constexpr qint64 kLargeStep = 16777216;
    // Re-sealings the padding may take to meet its step.
    static constexpr int kPadTries = 3;

    // The smallest power of two at least x and kMinStep below kLargeStep,
    // else the smallest multiple of kLargeStep at least x.
    static qint64 sizeStep(qint64 x);

    struct Written {
        // L.
        qint64 sealedBytes = 0;
        // The listed files' bytes.
        qint64 mediaBytes = 0;
        qint64 fileBytes = 0;
    };

    // Seals `document` (its "pad" replaced) under `key` and writes the
    // archive to `path` through a temporary file renamed when complete, so
    // `path` never holds half an archive. Media are streamed from disk.
    // Throws BackupArchiveError when a listed file cannot be read or the
    // write fails, and the sealing's errors for a bad key.
    static QCoro::Task<Written> write(Json document, QStringList files, QString path, QString key);
    // The same layout around a document already sealed, rounded as a whole
    // only; throws as write().
    static Written writeSealed(const QByteArray& sealed, const QStringList& files, const QString& path);

    // The sealed document padded toward its size step.
    static QCoro::Task<QByteArray> sealPadded(Json document, QString key);
};

} // namespace velkani
