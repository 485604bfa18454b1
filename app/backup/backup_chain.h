#pragma once

// Incremental backup chains, without files or network: a base archive with
// the whole document, then deltas of what changed since the previous member,
// until the chain closes and a new base starts. Chain ids, member names, the
// state a device keeps per place, the fingerprints that decide what changed,
// the closing rule, merging a chain back into one document and grouping the
// files of a place into chains.

#include "app/backup/backup_destination.h"
#include "app/util/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <vector>

namespace velkani {

// A chain that cannot be merged: what() is "chain_empty" or "chain_gap_"
// and the index of the first member out of place.
class ChainFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What this device last sent to one place's chain.
struct ChainState {
    QString chain;
    qint64 seq = 0;
    // Milliseconds since the epoch.
    qint64 baseAt = 0;
    qint64 baseBytes = 0;
    qint64 deltaBytes = 0;
    // 24 hex digits.
    QString meta;
    // Chat id to (message id to fingerprint), in the document's order.
    Json msgs = Json::object();
    // File keys of every media file sent in this chain, each once, in the
    // order they were sent.
    QStringList files;

    bool operator==(const ChainState&) const = default;

    // Keys "v", "chain", "seq", "base_at", "base_bytes", "delta_bytes",
    // "meta", "msgs", "files".
    Json toJson() const;
    // None unless a map with "v" 1 and a valid "chain".
    static std::optional<ChainState> fromJson(const Json& value);
    ChainState withDelta(qint64 bytes) const;
};

struct ChainDelta {
    Json document;
    // Indexes into the full document's "media" of the entries it carries.
    std::vector<qsizetype> mediaIndexes;
    ChainState next;
    bool unchanged = false;
};

// One chain as found at a place; a lone file has no id.
struct RemoteChain {
    std::optional<QString> id;
    // Oldest first; never empty.
    std::vector<RemoteBackup> members;

    const RemoteBackup& newest() const { return members.back(); }
    std::optional<QDateTime> at() const { return newest().modified; }
    qint64 size() const;
};

class BackupChain {
public:
    BackupChain() = delete;

    // Deltas a chain holds at most after its base.
    static constexpr qint64 kMaxSeq = 30;
    // Age of a base after which the chain closes.
    static constexpr qint64 kMaxAgeMs = 2592000000;

    // 8 lower-case hex digits from the secure random source.
    static QString newId();
    static bool validId(const QString& text);
    // The chain id in a whole-archive name, else in a cloud name, else none.
    static std::optional<QString> chainOf(const QString& name);

    // First 24 hex digits of the SHA-256 of the compact JSON of `message`.
    static QString fingerprintOf(const Json& message);
    // Chat id to (message id to fingerprint) over the document's messages.
    static Json _hashes(const Json& document);
    static QString metaHashOf(const Json& document);
    // "cat/n/len", with "/k" for a non-null "k".
    static QString fileKey(const Json& entry);

    static ChainState baseState(const QString& chain, const Json& document, qint64 baseBytes, qint64 timeMs);
    static ChainDelta delta(const ChainState& state, const Json& document);
    // Whether the chain needs a new base at `nowMs`.
    static bool closeChain(const ChainState& state, qint64 nowMs);

    // One document from a chain's documents, base first. Throws
    // ChainFormatError.
    static Json merge(const std::vector<Json>& documents);
    // Chains newest first, each oldest member first.
    static std::vector<RemoteChain> group(const std::vector<RemoteBackup>& backups);
};

} // namespace velkani
