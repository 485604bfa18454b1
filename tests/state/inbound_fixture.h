#pragma once

// The receiving side of the session layer over the session layer's real
// parts (tests/state/session_fixture.h): peers registered at the local
// relay start sessions with this account from the keys the relay serves and
// send their envelopes over their own live channel; the repair moves'
// sends are recorded.

#include "app/crypto/session/ratchet_session.h"
#include "app/state/inbound/inbound_layer.h"
#include "tests/state/session_fixture.h"

namespace velkani::test {

// One peer's side of a session with this account.
struct PeerSide {
    // Shared: a peer's devices each have a side.
    std::shared_ptr<RelayPeer> peer;
    std::optional<QString> device; // the "sdev" its envelopes name
    bool pq = true; // the session is post-quantum
    std::optional<RatchetSession> session;
};

// The next envelope of the peer's session with `recipient`, the account
// `account` at the relay `api` reaches; a fresh session from the keys the
// relay serves when `restart` or none was started (a prekey message then).
QString nextEnvelope(const RelayApi& api, const QString& account, const VelkaniIdentity& recipient, PeerSide& side,
    const QByteArray& plaintext, bool restart = false);

class InboundTest : public SessionLayerTest {
protected:
    ~InboundTest() override;
    InboundLayer& inbound();

    // A peer's side for this account's whole-account session (no device) or
    // its device session.
    PeerSide peerSide(std::optional<QString> device = std::nullopt, PeerShape shape = {});
    // The next envelope of the peer's session; a fresh one when `restart`
    // or none was started (a prekey message then).
    QString envelopeFrom(PeerSide& side, const QByteArray& plaintext, bool restart = false);
    // The text the relay delivers to this account's live channel when the
    // peer sends `ciphertext` over its own.
    QString throughRelay(const RelayPeer& from, const QString& ciphertext);
    std::optional<QByteArray> decrypt(const PeerSide& side, const QString& envelope);

    std::map<QString, QString> m_handles;
    std::map<QString, QString> m_statuses;
    bool m_channelReady = true;
    std::vector<std::pair<QString, Json>> m_controls;
    struct SentCiphertext {
        QString to;
        QString ciphertext;
        std::optional<QString> device;
    };
    std::vector<SentCiphertext> m_ciphertexts;
    QStringList m_devlistsTo;
    QStringList m_profilesTo;
    QStringList m_redrives;

private:
    std::unique_ptr<InboundLayer> m_inbound;
    std::map<QString, std::unique_ptr<RelayChannel>> m_peerChannels;
};

} // namespace velkani::test
