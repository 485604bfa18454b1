#pragma once

// One blob being received by a sync session: counted against its announced
// length and hashed as it comes, written to its file or, for the manifest,
// collected in memory.

#include "app/crypto/primitives/digest.h"
#include "app/util/json.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <optional>

namespace velkani {

// A received blob: its bytes (the manifest), the file that holds it, or
// neither (an empty delta).
struct SyncBlob {
    std::optional<QByteArray> bytes;
    std::optional<QString> path;
};

class SyncInbound {
public:
    // Opens a file writer only for a path and a length above 0; a file that
    // cannot be made fails with std::runtime_error.
    SyncInbound(QString kind, qint64 length, std::optional<QString> path);
    // A blob that was not finished leaves no file behind.
    ~SyncInbound();
    SyncInbound(const SyncInbound&) = delete;
    SyncInbound& operator=(const SyncInbound&) = delete;

    const QString& kind() const { return m_kind; }
    // SyncFailure "more bytes than announced" past the announced length.
    void add(const QByteArray& bytes);
    // The blob when its length and `sha` (lower-case hex of its SHA-256)
    // match; otherwise abandons it and fails with "a blob arrived damaged"
    // (length right) or "a blob arrived short".
    SyncBlob finish(const Json& sha);
    // Closes and deletes the file, ignoring errors.
    void abandon();

private:
    QString m_kind;
    qint64 m_length = 0;
    std::optional<QString> m_path;
    std::unique_ptr<QFile> m_file;
    QByteArray m_bytes;
    Sha256 m_sha;
    qint64 m_count = 0;
    bool m_kept = false;
};

// A new file name for a received blob in `folder`: "sync-in-", the time in
// microseconds, "-", a tag unique in this process, ".vlkb".
QString syncInboundPath(const QString& folder);

} // namespace velkani
