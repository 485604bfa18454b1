#pragma once

// The downloadable language packs on this device and the maker's published
// list of them.
//
// The language folder holds one "<code>.vlkpack" per installed pack (the
// signed file byte for byte as downloaded) and "active", naming the active
// language; no "active" means English. A pack is written under
// "<code>.vlkpack.new" and renamed into place, so readers only ever see a
// complete file. Codes read from the folder, the "active" file or the index
// are checked against the language-code form before they name a file.
//
// Network and publication problems are LangStoreException carrying the
// sentence screens show. File errors of activeCode, setActiveCode, remove,
// installed, loadInstalled and restore are swallowed (restore leaves the UI
// English); save reports them.

#include "app/crypto/primitives/secret.h"
#include "app/l10n/lang_pack.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velkani {

class HttpClient;

class LangStoreException : public std::runtime_error {
public:
    explicit LangStoreException(const QString& message) : std::runtime_error(message.toStdString()) { }
    QString message() const { return QString::fromStdString(what()); }
};

// One published pack of the index.
struct LangIndexEntry {
    QString code;
    QString name;
    QString english;
    QString file;
    qint64 bytes = 0;
    QString sha256;
    QString url; // origin + "/downloads/packs/lang/" + file

    // "1.5 MB" from 1 MiB on, else whole KB rounded up ("1 KB" for 1 byte).
    QString sizeLabel() const;
};

class LangStore {
public:
    struct Settings {
        QString folder; // the language folder, made on first write
        QString origin; // the maker's web origin, "https://host[:port]"
        PublicKey32 publisher; // the key pack files must be signed with
    };

    // "<application support>/lang", the deployment's web origin and the
    // built-in pack publisher key.
    static Settings defaults();

    explicit LangStore(HttpClient& client, Settings settings = defaults());

    // The installed pack named by "active", made active with Lang::use; none
    // (English) when there is no choice or the pack cannot be loaded.
    std::shared_ptr<const LangPack> restore() const;

    std::optional<QString> activeCode() const;
    // None or "en" deletes "active"; otherwise writes the code.
    void setActiveCode(const std::optional<QString>& code) const;

    // The installed pack of `code`; none when missing or unusable (logged).
    std::shared_ptr<const LangPack> loadInstalled(const QString& code) const;
    // Checks the signed envelope and opens the pack inside, which must be
    // the language `code`. Throws the envelope's StickerPackError or a
    // LangFormatError.
    std::shared_ptr<const LangPack> open(const QString& code, const QByteArray& bytes) const;

    // Code → SHA-256 hex of every installed pack file.
    std::map<QString, QString> installed() const;
    // Throws StorageWriteError when the file cannot be written or moved,
    // LangFormatError (NotAPack) for a malformed code.
    void save(const QString& code, const QByteArray& bytes) const;
    void remove(const QString& code) const;

    QCoro::Task<std::vector<LangIndexEntry>> fetchIndex();
    // The checked bytes of one pack; nothing is written.
    QCoro::Task<QByteArray> download(LangIndexEntry entry);

    static std::vector<LangIndexEntry> parseIndex(const QByteArray& text, const QString& origin);
    static QString shaHex(const QByteArray& bytes);

private:
    QString pathOf(const QString& fileName) const;
    QString host() const;

    HttpClient& m_client;
    Settings m_settings;
};

} // namespace velkani
