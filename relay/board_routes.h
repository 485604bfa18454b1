#pragma once

// The support board's abuse-report key as the local relay serves it:
// GET "/api/board/abuse/key" answers {"kid", "pub"} with an X25519 key pair
// of the relay's own, so franking bindings can be made and checked locally.

#include <QByteArray>
#include <QString>

namespace velkani::relay {

class RelayServer;

struct BoardAbuseKey {
    QString kid;
    QByteArray privateKey; // 32 bytes
    QByteArray publicKey; // 32 bytes

    // A fresh pair; the id is derived from the public key.
    static BoardAbuseKey generate();
};

void registerBoardRoutes(RelayServer& server, const BoardAbuseKey& key);

} // namespace velkani::relay
