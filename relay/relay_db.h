#pragma once

// The local relay's persistent state: one plain SQLite file "relay.db" in the
// data folder, so a restarted relay keeps its accounts, devices, keys, blobs
// and undelivered items. Every statement binds its values; nothing from a
// request is ever spliced into SQL. Accounts are kept as one JSON document
// each beside the columns they are looked up by (identity key, tokens).
// Tokens and an account's PIN material are kept in their stored forms
// (relay_secrets.h); a database from before is brought to them on open.

#include "relay/account_lookup.h"
#include "relay/item_queue.h"
#include "relay/relay_secrets.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace velkani::relay {

class RelayDbError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct StoredBlob {
    QString owner;
    QString contentType;
    QByteArray data;
};

// A stored blob without its bytes.
struct BlobHead {
    qint64 rowId = 0;
    QString contentType;
    qint64 size = 0;
};

class RelayDb : public AccountLookup {
public:
    // Opens (creating when needed) "<dataDir>/relay.db"; throws RelayDbError.
    explicit RelayDb(const QString& dataDir);
    ~RelayDb() override;
    RelayDb(const RelayDb&) = delete;
    RelayDb& operator=(const RelayDb&) = delete;

    // Accounts: the JSON document of an account, by id or identity key.
    std::optional<Json> account(const QString& id) const;
    std::optional<QString> accountByIdentity(const QString& identityKey) const;
    // Stores the document with its secret members hashed or sealed.
    void saveAccount(const QString& id, const QString& identityKey, const Json& doc);

    // Relay tokens, kept as their keyed hash; a token keeps naming its account after the account is
    // deleted, so the relay can answer "account_gone".
    void addToken(const QString& token, const QString& account);
    std::optional<QString> accountOfToken(const QString& token) const;
    // Only tokens of accounts that still exist.
    std::optional<QString> accountForToken(const QString& token) const override;
    bool accountExists(const QString& id) const override;
    bool deviceBlocked(const QString& account, const QString& device) const override;

    void putBlob(const QString& id, const StoredBlob& blob);
    std::optional<StoredBlob> blob(const QString& id) const;
    // What a ranged read needs first, without reading the bytes.
    std::optional<BlobHead> blobHead(const QString& id) const;
    // `count` bytes from `first` of the blob in row `rowId`, read from the
    // pages that hold them only (a range of a large blob stays cheap);
    // throws RelayDbError when the range is not in the blob.
    QByteArray blobRange(qint64 rowId, qint64 first, qint64 count) const;

    // Open chunked uploads and their parts.
    void putUpload(const QString& id, const Json& meta);
    std::optional<Json> upload(const QString& id) const;
    void putPart(const QString& upload, qint64 index, const QByteArray& data);
    // The parts 1..count in order; none when one is missing.
    std::optional<QByteArray> joinedParts(const QString& upload, qint64 count) const;
    void dropUpload(const QString& id);

    // One-time provisioning blobs of device linking: taken once.
    void putProvision(const QString& linkId, const QString& blob);
    std::optional<QString> takeProvision(const QString& linkId);

    // Recovery blobs, deleted only by the holder of their owner tag.
    enum class RecoveryDelete { deleted, missing, wrongTag };
    void putRecoveryBlob(const QString& key, const QString& tag);
    RecoveryDelete deleteRecoveryBlob(const QString& key, const QString& tag);

    const RelaySecrets& secrets() const { return m_secrets; }
    sqlite3* handle() const { return m_db; }
    // Runs `work` in one transaction, rolled back when it throws.
    void inTransaction(const std::function<void()>& work);

private:
    void exec(const char* sql);
    // Hashes the plain tokens and protects the account documents of a
    // database written before they were kept so.
    void protectStoredSecrets();

    RelaySecrets m_secrets;
    sqlite3* m_db = nullptr;
};

// The item queue over the relay database: items survive a restart until acknowledged.
class SqliteItemQueue : public ItemQueue {
public:
    explicit SqliteItemQueue(RelayDb& db) : m_db(db) { }

    QueuedItem enqueue(const QString& account, const std::optional<QString>& device, Json payload) override;
    void enqueueAll(std::vector<NewItem> items) override;
    std::vector<QueuedItem> pending(const QString& account, const std::optional<QString>& device) const override;
    bool acknowledge(const QString& account, const QString& id) override;

private:
    QueuedItem store(const QString& account, const std::optional<QString>& device, Json payload);

    RelayDb& m_db;
};

} // namespace velkani::relay
