#pragma once

// The reaction packs published on the maker's web site: the index
// "/downloads/packs/index.json" and the signed pack files
// "/downloads/packs/<file>" beside it, over https from the site host only.
// A download stays in memory until its size and SHA-256 match the index
// entry; the store writes nothing. Failures the user sees are
// MmPackStoreException with the sentence to show; a body that stalls for
// longer than the stall limit fails with the transport's time-out instead,
// and a failure of the caller's progress callback passes through.

#include "app/util/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <vector>

namespace velkani {

class HttpClient;

class MmPackStoreException : public std::runtime_error {
public:
    explicit MmPackStoreException(const QString& sentence) : std::runtime_error(sentence.toStdString()) { }
    QString sentence() const { return QString::fromStdString(what()); }
};

struct MmPackIndexEntry {
    // The largest pack file the index may announce (24 MiB).
    static constexpr qint64 kMaxBytes = 25165824;

    QString id;
    QString name;
    int version = 1;
    QString file; // "[a-z0-9_.-]{1,64}.vlkpack"
    qint64 bytes = 0; // the file's exact size
    QString sha256; // lower-case hexadecimal
    QStringList characters;
    int loops = 0;
    int stickers = 0;
    QString url; // the site's origin + "/downloads/packs/" + file

    // Megabytes with one decimal: "2.5 MB".
    QString sizeLabel() const;
    // None unless id, name, version, file, bytes and sha256 are all valid;
    // `origin` makes the url.
    static std::optional<MmPackIndexEntry> fromJson(const Json& value, const QString& origin);
};

class MmPackStore {
public:
    // The whole index answer; a pack's response head; the longest wait for
    // the next piece of a pack's body.
    static constexpr std::chrono::milliseconds kIndexLimit { 15000 };
    static constexpr std::chrono::milliseconds kHeadLimit { 30000 };
    static constexpr std::chrono::milliseconds kStallLimit { 60000 };

    using Progress = std::function<void(qint64 received, qint64 total)>;

    // `origin` is "https://host[:port]"; by default the deployment's web origin.
    explicit MmPackStore(HttpClient& client, QString origin = defaultOrigin());

    // The valid entries of the published index, in its order.
    QCoro::Task<std::vector<MmPackIndexEntry>> fetchIndex();
    // Throws MmPackStoreException for a text that is no index; skips invalid
    // entries and later entries of a taken id.
    std::vector<MmPackIndexEntry> parseIndex(QByteArrayView text) const;
    // The pack file's bytes once size and checksum match the entry, which
    // names a file of this store's site.
    QCoro::Task<QByteArray> download(MmPackIndexEntry entry, Progress onProgress = {});

    // The site host, as the sentences name it.
    QString host() const;
    static QString defaultOrigin();

private:
    HttpClient& m_client;
    QString m_origin;
};

} // namespace velkani
