// Peer key trust over bundles of real identities registered at the local
// relay: first sight pins every key once, changed keys are refused or
// noticed as the rules say, and a post-quantum pin never lets a session
// start without the post-quantum prekey.

#include "app/crypto/primitives/bytes.h"
#include "app/crypto/session/pq_prekeys.h"
#include "tests/state/session_fixture.h"
#include "tests/support/await.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using velkani::test::await;

namespace velkani {
namespace {

class PeerKeysTest : public test::SessionLayerTest {
protected:
    QString b64(const QByteArray& bytes) const { return QString::fromLatin1(bytes.toBase64()); }
    // A later bundle fetch, past the 15 s spacing.
    bool refresh(const QString& account)
    {
        m_clock.advance(16s);
        return await(layer().devices.ensureBundles(account));
    }
    // Matches part of the text, so a test can count one kind of notice without repeating its full
    // wording.
    size_t noticesContaining(const QString& part) const
    {
        return size_t(std::count_if(
            m_notices.begin(), m_notices.end(), [&part](const auto& n) { return n.second.contains(part); }));
    }
};

TEST_F(PeerKeysTest, first_bundle_pins_every_key_and_logs_each_first_sight_once)
{
    const test::RelayPeer bob = registerPeer();
    await(layer().devices.ensureBundles(bob.id));
    // A second real fetch of the same bundle. The counts of 1 below hold only if the entries are
    // written at first sight and not at each fetch.
    refresh(bob.id);

    PeerKeys& keys = layer().keys;
    EXPECT_EQ(keys.idKey(bob.id), b64(toByteArray(ByteView(bob.identity->identityKey()))));
    EXPECT_EQ(keys.signingKey(bob.id), b64(toByteArray(ByteView(bob.identity->signingKey()))));
    EXPECT_TRUE(keys.pqSigningKey(bob.id).has_value());
    EXPECT_TRUE(keys.isPqPinned(bob.id));
    // The pin is also written to the settings, as a JSON list of account ids.
    EXPECT_EQ(await(m_settings->readPeerPqPinned()), u"[\""_s + bob.id + u"\"]"_s);
    for (const char* action : { "pq_peer_auth", "pq_peer_ok", "pq_pinned", "sealed_peer_ok" }) {
        SCOPED_TRACE(action);
        EXPECT_EQ(count(u"crypto"_s, QString::fromLatin1(action)), 1u);
    }
    const auto seal = keys.sealInfo(bob.id);
    ASSERT_TRUE(seal.has_value());
    EXPECT_TRUE(seal->canSeal());
    EXPECT_EQ(QByteArray::fromBase64(seal->ek->toLatin1()).size(), 1568) << "sealing needs ML-KEM-1024";
}

TEST_F(PeerKeysTest, ml_kem_768_prekey_gives_a_post_quantum_start_and_no_sealing_key)
{
    // Registered without post-quantum keys, so the prekey written into the bundle below is the
    // only one the peer offers.
    const test::RelayPeer bob = registerPeer({ .pq = false });
    // Key id 1 gives the ML-KEM-768 pair, as the public key of 1184 bytes shows.
    const auto pair = await(PqPrekey::keyPair(*bob.identity, 1));
    ASSERT_TRUE(pair.has_value());
    ASSERT_EQ(pair->publicKey().size(), 1184);
    // The signed message covers the key id together with the public key, so the id in the bundle
    // has to be the same 1.
    const QString signature = b64(bob.identity->sign(bytesOf(PqPrekey::signedMessage(1, pair->publicKey()))));
    editAccount(bob.id, [&](Json& doc) {
        doc["bundle"]["pq_signed_prekey"]
            = Json { { "key_id", 1 }, { "public_key", b64(pair->publicKey()) }, { "signature", signature } };
    });
    auto session = await(layer().devices.initiateAccountSession(bob.id));
    ASSERT_TRUE(session.has_value());
    // The key agreement takes the ML-KEM-768 secret; its ratchet stays classic.
    EXPECT_TRUE(RatchetSession::prekeyHasPq(await(session->encrypt("{}"))));
    // Starting a session and sealing are judged apart: the prekey is kept for the key agreement,
    // but at 1184 bytes instead of 1568 it is not offered as a sealing key, and routing does not
    // treat the peer as sealed.
    EXPECT_TRUE(layer().keys.pqPrekey(bob.id).has_value());
    EXPECT_FALSE(layer().keys.sealInfo(bob.id)->ek.has_value());
    EXPECT_FALSE(layer().routing.sealedPeer(bob.id));
}

TEST_F(PeerKeysTest, changed_keys_at_the_relay_are_refused_or_noticed_as_their_kind_asks)
{
    struct Row {
        const char* name;
        test::PeerShape shape;
        // Runs after the peer has a chat under the name Bob and its first bundle is pinned, so
        // each change is made to keys already seen.
        std::function<void(const test::RelayPeer&)> act;
    };
    const Row rows[] = {
        { "another signing key is refused at every fetch, noticed once", {},
            [this](const test::RelayPeer& bob) {
                // Copied before the change, to compare with what the store holds after two refused
                // fetches.
                const QString pinned = *layer().keys.signingKey(bob.id);
                // A second registered identity supplies a real key, so the refusal is about the
                // change and not about a malformed key.
                const test::RelayPeer other = registerPeer({ .pq = false, .sealedCaps = false });
                editAccount(bob.id, [&](Json& doc) {
                    doc["bundle"]["signing_key"] = b64(toByteArray(ByteView(other.identity->signingKey())));
                });
                // Two fetches past the spacing: each logs the refusal, while the user is told
                // once.
                refresh(bob.id);
                refresh(bob.id);
                EXPECT_EQ(layer().keys.signingKey(bob.id), pinned);
                EXPECT_EQ(logged(u"security"_s, u"signkey_change").size(), 2u);
                EXPECT_EQ(noticesContaining(u"refused a changed signing key for Bob"_s), 1u);
            } },
        { "a changed identity key drops the verified mark with the safety-number notice", {},
            [this](const test::RelayPeer& bob) {
                // The mark has to be set first, or its absence at the end would prove nothing.
                await(layer().keys.markVerified(bob.id));
                const test::RelayPeer other = registerPeer({ .pq = false, .sealedCaps = false });
                const QString newKey = b64(toByteArray(ByteView(other.identity->identityKey())));
                editAccount(bob.id, [&](Json& doc) { doc["bundle"]["identity_key"] = newKey; });
                // Unlike a signing key, a changed identity key is accepted and the session starts
                // with it. The clock has not moved since the first fetch, so the new key arrives
                // although the 15 s spacing has not passed.
                EXPECT_TRUE(await(layer().devices.initiateAccountSession(bob.id)).has_value());
                EXPECT_EQ(layer().keys.idKey(bob.id), newKey);
                EXPECT_FALSE(layer().keys.isVerified(bob.id));
                // The verified mark is gone from the settings as well as from memory.
                EXPECT_EQ(await(m_settings->readVerified()), u"[]"_s);
                EXPECT_EQ(noticesContaining(u"Bob’s safety number changed"_s), 1u);
            } },
        { "a pinned peer without its post-quantum prekey gets no session, refused each time, noticed once", {},
            [this](const test::RelayPeer& bob) {
                // The peer was pinned as post-quantum by its first bundle. With the prekey
                // removed, a start would have to be classic, and the pin forbids that.
                editAccount(bob.id, [](Json& doc) { doc["bundle"].erase("pq_signed_prekey"); });
                EXPECT_FALSE(await(layer().devices.initiateAccountSession(bob.id)).has_value());
                EXPECT_FALSE(await(layer().devices.initiateAccountSession(bob.id)).has_value());
                EXPECT_EQ(logged(u"security"_s, u"pq_downgrade_refused").size(), 2u);
                EXPECT_EQ(noticesContaining(u"Velkani did not send to Bob"_s), 1u);
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Notices and the log mark start afresh for each row, since every peer here is called Bob
        // and the counts would otherwise add up.
        m_notices.clear();
        m_mark = test::logMark();
        const test::RelayPeer bob = registerPeer(row.shape);
        connectChat(bob.id, u"Bob"_s);
        await(layer().devices.ensureBundles(bob.id));
        row.act(bob);
    }
}

TEST_F(PeerKeysTest, post_quantum_signing_key_is_taken_only_between_2000_and_3000_characters)
{
    struct Row {
        qsizetype length;
        bool taken;
    };
    // Both limits are inclusive: 2000 and 3000 are taken, and one character outside either end is
    // not.
    for (const Row row : { Row { 1999, false }, Row { 2000, true }, Row { 3000, true }, Row { 3001, false } }) {
        SCOPED_TRACE(row.length);
        // A new peer for each length, so a key taken in one row cannot still be there in the next.
        // Without post-quantum keys of its own, the peer offers only the one written below.
        const test::RelayPeer bob = registerPeer({ .pq = false });
        editAccount(
            bob.id, [&](Json& doc) { doc["bundle"]["pq_signing_key"] = QString(row.length, u'A').toStdString(); });
        await(layer().devices.ensureBundles(bob.id));
        EXPECT_EQ(layer().keys.pqSigningKey(bob.id).has_value(), row.taken);
    }
}

} // namespace
} // namespace velkani
