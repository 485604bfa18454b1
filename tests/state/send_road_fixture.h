#pragma once

// The send road over real parts: this account booted from its stored
// settings (a held pre-authorisation, a disappearing timer, its handle) and
// joined to the local relay in-process, two peers registered there (the
// first without sealed-sender keys, so its items travel classic and show
// their preview wrap; the other's go sealed on the lane), the real encrypted
// database and post-quantum library. What the session layer is
// given to seal is recorded on its way into the app's franking stamp; what the relay kept is read
// from its queue.

#include "tests/state/relay_fixture.h"
#include "tests/state/session_fixture.h"

#include <functional>

namespace velkani::test {

class SendRoadTest : public RelayStateTest {
protected:
    // The chats the state holds: the peer and, with a one-day timer, the
    // other peer; notes, a Focus collection, a demonstration chat, a contact
    // known by name only and a group of the three accounts.
    static inline const QString kPeerChat = QStringLiteral("c1001");
    static inline const QString kTimedChat = QStringLiteral("c1003");
    static inline const QString kFocusChat = QStringLiteral("f:1");
    static inline const QString kDemoChat = QStringLiteral("demo1");
    static inline const QString kUnlinkedChat = QStringLiteral("c1002");
    static inline const QString kGroupChat = QStringLiteral("g:g1");
    static inline const QString kHandle = QStringLiteral("sam");
    static inline const QString kPreAuth = QStringLiteral("tok-1");
    static constexpr qint64 kTimerSec = 86400;

    ~SendRoadTest() override;
    void SetUp() override;

    struct Sealed {
        QString to;
        Json payload;
    };
    // Payloads given to the session layer for `to`, in order: texts (with
    // "mid"), controls with that "op" (one-to-one or group), and the copies
    // for this account's other devices.
    std::vector<Json> textsFor(const QString& to) const;
    std::vector<Json> controlsFor(const QString& to, const char* op) const;
    std::vector<Json> ownCopies();
    Conversation& chat(const QString& id);
    // The chat's last message in memory.
    Message last(const QString& id);
    // A sent message of mine, shown and stored in the chat a second after
    // the last, with a wire id unless `shape` takes it away.
    Message placeMine(const QString& id, const QString& text, const std::function<void(Message&)>& shape = {});
    QList<Message> storedIn(const QString& id);
    // The items the relay keeps for the account, as the recipient gets them.
    std::vector<Json> relayItems(const QString& account) const;
    QString me() { return *state().values().accountId; }
    // The previews the classic items the relay keeps for the peer carry,
    // opened with the pairwise key of this account and the peer.
    QStringList previewsFor(const QString& peer);
    // Gives this account a second device at the relay and reads the list again.
    void addOwnDevice();
    // A further device of the peer at the relay, signed by its account.
    void addPeerDevice(const RelayPeer& peer, const QString& device);
    // Payloads sealed with this wire id, to anyone.
    std::vector<Json> sealedWith(const QString& wire) const;
    // The "media" maps the session layer was given for `to`, in order.
    std::vector<Json> mediaFor(const QString& to) const;

    RelayPeer m_peer;
    RelayPeer m_other;
    std::vector<Sealed> m_sealed;
};

} // namespace velkani::test
