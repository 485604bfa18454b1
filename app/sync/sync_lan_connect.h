#pragma once

// The scanning side of a sync code: reaches the listening device at one of
// the code's addresses and proves, by the handshake, that both hold the
// same identity and the same code.

#include "app/crypto/primitives/secret.h"
#include "app/sync/sync_lan_offer.h"
#include "app/sync/sync_transport.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace velkani {

// Tries the offer's addresses in order, each with a 6 s connect limit and
// the 15 s handshake, and answers the first transport whose handshake
// completes. Fails only with SyncFailure: the last handshake's reason, or
// "could not reach the other device on this network".
QCoro::Task<std::shared_ptr<SyncTransport>> lanConnect(LanSyncOffer offer, Secret<32> syncKey);

} // namespace velkani
