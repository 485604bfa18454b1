#pragma once

// What the session layer's classes (peer keys, peer devices, sessions,
// sealed routing, fan-out) need of the account, each asked at the moment it
// is used: the identity and own ids, the settings store, the relay's key
// bundles, the official account's pinned identity key, and the way a notice
// reaches a peer's chat.

#include "app/crypto/primitives/secret.h"
#include "app/net/relay/relay_api_call.h"
#include "app/state/common/state_saves.h"
#include "app/util/json.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;
class VelkaniIdentity;

struct PeerContext {
    std::shared_ptr<SecureStore> settings;
    // None while no identity is loaded.
    std::function<const VelkaniIdentity*()> identity;
    std::function<std::optional<QString>()> ownAccountId;
    std::function<std::optional<QString>()> ownDeviceId;
    // The length of this account's own device list.
    std::function<int()> ownDeviceCount;
    // The peer's key bundle from the relay; throws AccountGoneException for
    // an account that no longer exists, any other failure as it comes.
    std::function<QCoro::Task<Json>(QString account)> fetchBundle;
    QString officialId;
    QString officialIdentityKey;
    // The nickname of the first loaded conversation with the account, or
    // none when no conversation is connected to it.
    std::function<std::optional<QString>(const QString& account)> connectedNickname;
    // Adds a system notice to that conversation and tells the screens.
    std::function<void(const QString& account, const QString& text)> notice;

    bool isOfficial(const QString& account) const { return !officialId.isEmpty() && account == officialId; }
};

// Standard base64 that decodes, or none.
std::optional<QByteArray> base64Bytes(const std::optional<QString>& text);
// Exactly 32 bytes as a key, else none.
std::optional<PublicKey32> key32(const std::optional<QByteArray>& bytes);
// A JSON text of a sorted list of the ids.
QString sortedListText(const QSet<QString>& ids);

} // namespace velkani
