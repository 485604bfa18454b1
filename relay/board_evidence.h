#pragma once

// The board's check of one franking evidence item of an abuse report. The
// item carries what the recipient kept of a received message: "p" (the
// payload text as the sender stamped it), "k" (the franking key), "t" (the
// commitment) and "b", "s" (the key id and the binding tag). It is verified
// when "t" is HMAC-SHA-256 under "k" of "p", "b" names the board's key and
// "s" recomputes from the board's private key and the sender's registered
// identity key: HMAC-SHA-256 under HKDF-SHA-256(X25519(board, sender), salt
// kid, info "velkani/frank/v2") of "velkani/frank/v2|kid|sender|recipient|"
// followed by the bytes of "t".

#include "app/util/json.h"

#include <QByteArray>
#include <QString>

namespace velkani::relay {

struct BoardAbuseKey;

class BoardEvidence {
public:
    // `senderIdentity`: the sender's 32-byte X25519 identity public key,
    // empty when the sender has none registered (nothing then verifies).
    BoardEvidence(const BoardAbuseKey& key, QByteArray senderIdentity, QString sender, QString recipient);

    bool verifies(const Json& item) const;

private:
    const BoardAbuseKey& m_key;
    QByteArray m_bindKey; // empty when it could not be derived
    QString m_sender;
    QString m_recipient;
};

} // namespace velkani::relay
