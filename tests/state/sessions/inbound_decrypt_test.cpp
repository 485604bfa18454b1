// Decryption of peers' envelopes with real identities registered at the
// local relay and this account's message store on disk: sealed opening over
// the relay, answered and replayed prekey messages (also an older one after
// a restart), failures that leave the stored session alone, the "#prev"
// fallback, an identity key that differs from the known one, and a session
// the store cannot take.

#include "app/crypto/session/sealed_sender.h"
#include "app/crypto/session/session_envelope.h"
#include "app/state/sessions/peer_keys.h"
#include "app/state/sessions/peer_sessions.h"
#include "app/state/wire/wire_json.h"
#include "tests/state/inbound_fixture.h"
#include "tests/support/await.h"

using namespace Qt::StringLiterals;
using velkani::test::await;

namespace velkani {
namespace {

// Adds the "#prev" row name, a forged MAC and the text form of an identity key to the shared
// inbound fixture. The tests take a stored row before a step and compare it whole afterwards, so
// any change to the saved ratchet state shows up.
class InboundDecryptTest : public test::InboundTest {
protected:
    // A replaced session is kept in the store under the session's own name with this suffix, so
    // the helper has to match the name the sessions code writes.
    QString prevRow(const QString& name) { return name + u"#prev"_s; }
    // The envelope with one bit of its message authentication code flipped.
    static QString tampered(const QString& envelope)
    {
        // Only the MAC is altered. It keeps its length and stays valid base64, so the envelope
        // still parses and the refusal has to come from authentication.
        Json doc = SessionEnvelope::decode(envelope);
        QByteArray mac = QByteArray::fromBase64(QByteArray::fromStdString(doc["msg"]["mac"].get<std::string>()));
        mac[0] = char(mac[0] ^ 0x01);
        doc["msg"]["mac"] = mac.toBase64().toStdString();
        return SessionEnvelope::encode(doc);
    }
    static QString ikOf(const test::RelayPeer& peer)
    {
        // Same base64 text as the key store returns from idKey, so the two can be compared
        // directly. The 32 must match the size of PublicKey32.
        const PublicKey32& key = peer.identity->identityKey();
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(key.data()), 32).toBase64());
    }
};

TEST_F(InboundDecryptTest, a_sealed_envelope_from_the_relay_opens_decrypts_and_teaches_the_sender)
{
    test::PeerSide bob = peerSide();
    await(layer().keys.learnIdKey(bob.peer->id, ikOf(*bob.peer)));
    const QByteArray payload = encodeWire(Json { { "v", 3 }, { "t", "msg" }, { "text", "hello" }, { "h", "Bob_1" } });
    const QString envelope = envelopeFrom(bob, payload);
    // The box is sealed to this account's own public keys, because this account is the recipient
    // and bob merely the sender named inside.
    const auto own = await(layer().routing.ownSealKeys());
    ASSERT_TRUE(own.has_value());
    const QString sealed = await(SealedSender::seal(bob.peer->id, envelope, own->ik, own->ek, m_me.id, true));

    const QString delivered = throughRelay(*bob.peer, sealed);
    ASSERT_TRUE(SealedSender::isSealed(delivered));
    const std::optional<SealedOpened> opened = await(inbound().opening.open(delivered));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->from, bob.peer->id);
    // The sender comes out of the opened box, and that id selects the session for the inner
    // envelope.
    const Decrypted decrypted = await(inbound().decryption.decrypt(opened->from, opened->inner));
    ASSERT_TRUE(decrypted.plaintext.has_value());
    EXPECT_EQ(*decrypted.plaintext, payload);
    const Json message = *decodeWire(*decrypted.plaintext);
    // Decryption hands back the payload without recording the name in it, so the test passes the
    // announced handle on itself.
    await(inbound().learning.learnHandle(opened->from, qstr(message["h"].get<std::string>())));
    EXPECT_EQ(m_handles[bob.peer->id], u"Bob_1"_s);
    EXPECT_TRUE(storedRow(bob.peer->id).has_value());

    // Someone else's box does not open.
    const QString forOther = await(SealedSender::seal(bob.peer->id, envelope, own->ik, own->ek, bob.peer->id, true));
    // This box uses the same keys and the same inner envelope as the one that opened. Only the
    // recipient id differs, so it is the id that makes opening refuse.
    EXPECT_FALSE(await(inbound().opening.open(forOther)).has_value());
}

TEST_F(InboundDecryptTest, a_replayed_prekey_message_changes_no_stored_session)
{
    test::PeerSide bob = peerSide(u"bob-phone"_s);
    // With a device id the session has a row of its own, named from account and device. The
    // whole-account session above is stored under the plain account id.
    const QString name = PeerSessions::deviceSessionName(bob.peer->id, u"bob-phone"_s);
    const QString first = envelopeFrom(bob, "one");
    ASSERT_EQ(decrypt(bob, first), QByteArray("one"));
    EXPECT_EQ(layer().keys.idKey(bob.peer->id), ikOf(*bob.peer)) << "learned after answering";
    const std::optional<QString> answered = storedRow(name);
    ASSERT_TRUE(answered.has_value());

    // The first delivery answered this prekey message and stored a session. Answering it a second
    // time would put a fresh session over the one bob is using.
    EXPECT_FALSE(decrypt(bob, first).has_value());
    EXPECT_EQ(storedRow(name), answered);
    EXPECT_FALSE(storedRow(prevRow(name)).has_value()) << "a replay archives nothing";
    EXPECT_EQ(decrypt(bob, envelopeFrom(bob, "two")), QByteArray("two")) << "the session still works";
}

TEST_F(InboundDecryptTest, an_older_prekey_message_replayed_after_a_restart_changes_no_stored_session)
{
    test::PeerSide bob = peerSide(u"bob-phone"_s);
    const QString name = PeerSessions::deviceSessionName(bob.peer->id, u"bob-phone"_s);
    const QString oldStart = envelopeFrom(bob, "old one");
    ASSERT_EQ(decrypt(bob, oldStart), QByteArray("old one"));
    // The third argument makes bob start a new session, so the session begun by "old one" moves to
    // the "#prev" row.
    ASSERT_EQ(decrypt(bob, envelopeFrom(bob, "new one", true)), QByteArray("new one"));
    const std::optional<QString> current = storedRow(name);
    const std::optional<QString> previous = storedRow(prevRow(name));
    // Without this check the comparison further down could pass on two missing rows, since two
    // empty optionals are equal.
    ASSERT_TRUE(previous.has_value());

    // The replayed start belongs to the session that is now the previous one. It must neither be
    // answered as a new start nor move either stored row.
    EXPECT_FALSE(decrypt(bob, oldStart).has_value());
    EXPECT_EQ(storedRow(name), current);
    EXPECT_EQ(storedRow(prevRow(name)), previous);
    EXPECT_EQ(decrypt(bob, envelopeFrom(bob, "new two")), QByteArray("new two"));
}

TEST_F(InboundDecryptTest, a_failed_decryption_changes_no_stored_session)
{
    test::PeerSide bob = peerSide(u"bob-phone"_s);
    const QString name = PeerSessions::deviceSessionName(bob.peer->id, u"bob-phone"_s);
    ASSERT_EQ(decrypt(bob, envelopeFrom(bob, "one")), QByteArray("one"));
    ASSERT_EQ(decrypt(bob, envelopeFrom(bob, "two")), QByteArray("two"));
    const std::optional<QString> before = storedRow(name);

    // Bob's sending side has moved past "three" although it was not accepted here. Opening "four"
    // below therefore also shows that a lost message does not block the session.
    EXPECT_FALSE(decrypt(bob, tampered(envelopeFrom(bob, "three"))).has_value());
    EXPECT_EQ(storedRow(name), before);
    // The newest line is compared as exact text: the first six characters of the sender's id, and
    // the reason.
    EXPECT_EQ(logged(u"error"_s, u"decrypt_why").back(),
        R"({"from":")" + bob.peer->id.left(6).toStdString() + R"(","r":"desync"})");
    EXPECT_EQ(decrypt(bob, envelopeFrom(bob, "four")), QByteArray("four"));
}

TEST_F(InboundDecryptTest, why_a_decryption_failed_is_logged_only_for_device_sessions)
{
    struct Row {
        const char* name;
        std::optional<QString> device;
        // How many "decrypt_why" lines the failure adds: none for a whole-account session, one for
        // a device session.
        size_t whys;
    };
    const Row rows[] = { { "whole account", std::nullopt, 0 }, { "device", u"bob-phone"_s, 1 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        test::PeerSide bob = peerSide(row.device);
        // A message of a session this account never answered.
        envelopeFrom(bob, "unanswered");
        // Both rows write to the same log, so the count is taken relative to what is already
        // there.
        const size_t before = count(u"error"_s, u"decrypt_why");
        EXPECT_FALSE(decrypt(bob, envelopeFrom(bob, "later")).has_value());
        EXPECT_EQ(count(u"error"_s, u"decrypt_why"), before + row.whys);
    }
}

TEST_F(InboundDecryptTest, the_previous_session_opens_a_late_message_then_goes)
{
    test::PeerSide bob = peerSide(u"bob-phone"_s);
    const QString name = PeerSessions::deviceSessionName(bob.peer->id, u"bob-phone"_s);
    ASSERT_EQ(decrypt(bob, envelopeFrom(bob, "old one")), QByteArray("old one"));
    ASSERT_EQ(decrypt(bob, envelopeFrom(bob, "old two")), QByteArray("old two"));
    // Encrypted under the old session now and held back until bob has replaced that session.
    const QString late = envelopeFrom(bob, "old late");
    const std::optional<QString> oldState = storedRow(name);

    // Bob starts again: his new prekey message replaces the session and keeps the old one.
    ASSERT_EQ(decrypt(bob, envelopeFrom(bob, "new one", true)), QByteArray("new one"));
    // The old row moves over unchanged, still at the state it had after "old two".
    EXPECT_EQ(storedRow(prevRow(name)), oldState);
    const std::optional<QString> newState = storedRow(name);

    EXPECT_EQ(decrypt(bob, late), QByteArray("old late"));
    EXPECT_EQ(count(u"crypto"_s, u"prev_session_opened"), 1u);
    EXPECT_NE(storedRow(prevRow(name)), oldState) << "the previous session's new state is stored";
    EXPECT_EQ(storedRow(name), newState) << "the current session stays current";

    // Another message opened by the current session ends the wait for stragglers and drops the
    // previous one. The start "new one" did not do so, or "late" could not have opened.
    EXPECT_EQ(decrypt(bob, envelopeFrom(bob, "new two")), QByteArray("new two"));
    EXPECT_FALSE(storedRow(prevRow(name)).has_value());
    // The row is gone from the store, and PeerSessions must not hand the session out either.
    EXPECT_FALSE(await(layer().sessions.previous(name)));
}

TEST_F(InboundDecryptTest, a_prekey_message_under_another_identity_key_is_poison_and_keeps_the_session)
{
    test::PeerSide bob = peerSide(u"bob-phone"_s);
    const QString name = PeerSessions::deviceSessionName(bob.peer->id, u"bob-phone"_s);
    // The chat's name is what the notice to the user is searched for below.
    connectChat(bob.peer->id, u"Bob"_s);
    ASSERT_TRUE(decrypt(bob, envelopeFrom(bob, "one")).has_value());
    const std::optional<QString> before = storedRow(name);

    // The second peer brings its own identity key but the same device id. Once its account id is
    // overwritten, the key is what tells it from bob.
    test::PeerSide impostor = peerSide(u"bob-phone"_s);
    impostor.peer->id = bob.peer->id; // claims to be bob
    // Calls decrypt directly, because the fixture's helper returns just the plaintext and the
    // poison flag is needed here.
    const Decrypted refused = await(inbound().decryption.decrypt(bob.peer->id, envelopeFrom(impostor, "trust me")));
    EXPECT_FALSE(refused.plaintext.has_value());
    EXPECT_TRUE(refused.poison);
    EXPECT_EQ(storedRow(name), before);
    // The known key stays. Taking over the new one would let whoever claims the id replace bob.
    EXPECT_EQ(layer().keys.idKey(bob.peer->id), ikOf(*bob.peer));
    EXPECT_EQ(count(u"security"_s, u"identity_mismatch"), 1u);
    ASSERT_EQ(m_notices.size(), 1u);
    EXPECT_TRUE(m_notices[0].second.contains(u"Bob"_s));
    EXPECT_EQ(decrypt(bob, envelopeFrom(bob, "two")), QByteArray("two"));
}

TEST_F(InboundDecryptTest, the_session_is_stored_after_the_callers_step_and_not_used_when_it_cannot_be)
{
    test::PeerSide bob = peerSide(u"bob-phone"_s);
    const QString name = PeerSessions::deviceSessionName(bob.peer->id, u"bob-phone"_s);
    ASSERT_TRUE(decrypt(bob, envelopeFrom(bob, "one")).has_value());
    const std::optional<QString> before = storedRow(name);
    const QString envelope = envelopeFrom(bob, "two");

    std::optional<QString> rowDuringStep;
    // The step captures locals by reference, so it has to finish within this statement. It does,
    // since await yields the result only when the task is done.
    const Decrypted lost
        = await(inbound().decryption.decrypt(bob.peer->id, envelope, [&](QByteArray) -> QCoro::Task<bool> {
              // Reads the row from inside the step; finding the old state there proves the order,
              // step first and session write second.
              rowDuringStep = storedRow(name);
              m_storeAvailable = false; // the store goes before the session is written
              co_return true;
          }));
    // The store must be back before the retry, which has to write the session.
    m_storeAvailable = true;
    EXPECT_EQ(rowDuringStep, before) << "the caller's step runs before the session is stored";
    EXPECT_FALSE(lost.plaintext.has_value());
    // The step itself agreed, so this is not a refused take. The missing plaintext alone tells the
    // caller that nothing was delivered.
    EXPECT_FALSE(lost.takeFailed);
    EXPECT_EQ(storedRow(name), before);
    // Had the session in memory advanced without being stored, the key for "two" would be spent
    // and the same envelope would not open again.
    EXPECT_EQ(decrypt(bob, envelope), QByteArray("two")) << "the session that was not stored was not used";
}

TEST_F(InboundDecryptTest, a_step_that_cannot_keep_its_result_leaves_the_session_unadvanced)
{
    // In the first pass "two" is bob's first envelope and so a prekey message. In the second,
    // "one" has already set up the session.
    for (const bool restart : { true, false }) {
        SCOPED_TRACE(restart ? "prekey message" : "session message");
        test::PeerSide bob = peerSide(u"bob-phone"_s);
        const QString name = PeerSessions::deviceSessionName(bob.peer->id, u"bob-phone"_s);
        if (!restart) {
            ASSERT_TRUE(decrypt(bob, envelopeFrom(bob, "one")).has_value());
        }
        // Empty in the prekey pass, so the later comparison there checks that no row was created
        // at all.
        const std::optional<QString> before = storedRow(name);
        const QString envelope = envelopeFrom(bob, "two");

        const Decrypted refused = await(inbound().decryption.decrypt(
            bob.peer->id, envelope, [](QByteArray) -> QCoro::Task<bool> { co_return false; }));
        EXPECT_TRUE(refused.takeFailed);
        EXPECT_FALSE(refused.plaintext.has_value());
        // Nothing is wrong with the envelope itself. It must stay fit for another try, unlike the
        // one under a foreign identity key.
        EXPECT_FALSE(refused.poison);
        EXPECT_EQ(storedRow(name), before);
        EXPECT_EQ(decrypt(bob, envelope), QByteArray("two")) << "the same envelope opens again";
    }
}

} // namespace
} // namespace velkani
