#pragma once

// The maps the settings load rebuilds from JSON texts of the secure store:
// what is known of peers' keys and capabilities, local pins,
// pre-authorisations, group records, recovery shares, block flags and the
// relay's front-end addresses. Each text is read on its own: one that does
// not decode, or whose top level has the wrong shape, is skipped and the
// next one read. Map restores that stop half-way keep what came before the
// bad entry; list restores and the front-end restore apply all or nothing.

#include "app/crypto/session/sealed_sender.h"
#include "app/net/transport/deployment.h"
#include "app/util/json.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

class SecureStore;

// By account id.
struct PeerKeyMaps {
    std::map<QString, QString> idKeys;
    std::map<QString, QString> signKeys;
    std::map<QString, QString> pqSignKeys;
    std::map<QString, PeerSealInfo> seal;
    // Devices that take bound previews, and the second sealed-sender form.
    std::map<QString, QSet<QString>> pv3Devices;
    std::map<QString, QSet<QString>> sb2Devices;
    // Notification preview keys.
    std::map<QString, QString> previewKeys;
};

struct PreAuthMaps {
    // Issued token -> expiry in ms.
    std::map<QString, qint64> issued;
    // Account id -> the pre-authorisation it gave us.
    std::map<QString, QString> out;
    // Drops issued tokens whose expiry is not later than `nowMs`.
    void sweep(qint64 nowMs);
    // {"issued": token to expiry, "out": account to token}, as stored.
    Json toJson() const;
};

struct GroupRecords {
    // Group id -> {"e", "meta", "sig"}.
    std::map<QString, Json> metas;
    // Group id -> {"blobId", "key", "contentType"}.
    std::map<QString, Json> avatars;
};

// None: the stored list was absent or refused, the state's list stays.
struct ShareLists {
    std::optional<std::vector<Json>> holders;
    std::optional<std::vector<Json>> held;
};

struct RestoredMaps {
    PeerKeyMaps peers;
    // Conversation id -> locally pinned message ids.
    std::map<QString, QSet<QString>> pins;
    PreAuthMaps preAuth;
    GroupRecords groups;
    ShareLists shares;
    // Contact id -> non-zero block flag bits.
    std::map<QString, qint64> blockFlags;
    HostAddressMap frontends;
};

class StoredMapsReader {
public:
    // Reads every map setting of `store`, in the load's order. Never throws:
    // a store failure leaves that one map as it is.
    static QCoro::Task<RestoredMaps> read(std::shared_ptr<SecureStore> store, qint64 nowMs);

    // One parse per stored text; each fills its part of `into`.
    static void textMap(const QString& text, std::map<QString, QString>& into);
    static void sealMap(const QString& text, std::map<QString, PeerSealInfo>& into);
    static void deviceSets(const QString& text, std::map<QString, QSet<QString>>& into);
    static void previewKeys(const QString& text, std::map<QString, QString>& into);
    static void pins(const QString& text, std::map<QString, QSet<QString>>& into);
    // The sweep runs only when the whole text was read.
    static void preAuth(const QString& text, PreAuthMaps& into, qint64 nowMs);
    static void groupMetas(const QString& text, std::map<QString, Json>& into);
    static void groupAvatars(const QString& text, std::map<QString, Json>& into);
    // The holders' text, then the held shares' text; when the holders' text
    // cannot be read, neither is restored.
    static void shares(const std::optional<QString>& holders, const std::optional<QString>& held, ShareLists& into);
    static void blockFlags(const QString& text, std::map<QString, qint64>& into);
    static HostAddressMap frontends(const QString& text);
};

} // namespace velkani
