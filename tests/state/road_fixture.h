#pragma once

// The inbound road of a whole state over real parts: this account booted
// from its stored settings and joined to the local relay in-process, the
// real encrypted database and post-quantum library, the manual clock. Peers
// registered at the relay start sessions with the account from the keys the
// relay serves; their items are queued at the relay as it keeps them and
// reach the state's live channel from there.

#include "tests/state/inbound_fixture.h"
#include "tests/state/relay_fixture.h"

namespace velkani::test {

class RoadTest : public RelayStateTest {
protected:
    void SetUp() override;
    // Lets the sends to admitted peers (their receipts) reach the relay
    // before the state goes.
    void TearDown() override;

    // Boots the account from what is stored (put() settings first) and
    // waits until its data is ready and its channel joined.
    void boot();
    QString me() { return *state().values().accountId; }
    // A peer registered at the relay, with its side of a session with this account.
    PeerSide peer(std::optional<QString> device = std::nullopt);
    // The peer's next envelope of the payload.
    QString envelope(PeerSide& side, const Json& payload, bool restart = false);
    // Queues an item for this account from `from` with the members given;
    // its relay id.
    QString deliver(const QString& from, const QString& ciphertext, Json more = Json::object());
    // The peer's text {"text", "mid"} with the members given, delivered.
    QString sendText(PeerSide& side, const QString& text, const QString& wire, Json more = Json::object());
    // How often the state acknowledged the relay id to the relay.
    size_t acksOf(const QString& relayId) const;
    size_t undelivered() { return RelayStateTest::undelivered(me()); }
    // The loaded conversation with the account; null when there is none.
    Conversation* chatWith(const QString& account);
    QList<Message> storedIn(const QString& contactId);
    // Makes every insert of a message row fail, or work again.
    void failRowInserts(bool on);

    QStringList m_peers;
};

} // namespace velkani::test
