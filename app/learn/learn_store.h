#pragma once

// LearnStore: the learn videos published on the maker's web origin. The
// catalogue is used only when the pack publisher signed it; posters and
// videos only when their size and SHA-256 match the signed catalogue.
// Downloaded videos are cached as "<sha256>.mp4" in a private per-user
// temporary folder, each written under a temporary name and renamed.
//
// Every refusal is a LearnException carrying the sentence the screen shows
// unchanged; a stalled download ends with the transport's time-out NetError.

#include "app/crypto/primitives/secret.h"
#include "app/learn/learn_catalog.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>
#include <vector>

namespace velkani {

class HttpClient;

class LearnException : public std::runtime_error {
public:
    explicit LearnException(const QString& message) : std::runtime_error(message.toStdString()) { }
    QString message() const { return QString::fromStdString(what()); }
};

// SHA-256 as 64 lower-case hexadecimal digits.
QString hexSha256(const QByteArray& bytes);

class LearnStore {
public:
    struct Settings {
        QString origin; // the maker's web origin, "https://host[:port]"
        PublicKey32 publisher; // the key the catalogue must be signed with
        QString cacheDir; // the video cache, made on first write
    };
    // Called with (bytes received so far, bytes expected) after every chunk.
    using Progress = std::function<void(qint64, qint64)>;

    // The deployment's web origin, the built-in pack publisher key and
    // "velkani-learn" in the user's private runtime folder.
    static Settings defaults();

    explicit LearnStore(HttpClient& client, Settings settings = defaults());

    QCoro::Task<std::vector<LearnVideo>> fetchIndex();
    // Verifies the signed document, then reads the catalogue inside.
    std::vector<LearnVideo> parseIndex(const QByteArray& document) const;
    // The body of `uri`, which must be exactly `bytes` long with the given SHA-256.
    QCoro::Task<QByteArray> fetchVerified(QUrl uri, qint64 bytes, QString sha256, Progress onProgress = {});
    // The local path of the rendition's video: the cached copy when its
    // content checks out, else a fresh verified download. Throws
    // StorageWriteError when the cache cannot be written.
    QCoro::Task<QString> videoFile(LearnFile file, Progress onProgress = {});

private:
    QString host() const;

    HttpClient& m_client;
    Settings m_settings;
};

} // namespace velkani
