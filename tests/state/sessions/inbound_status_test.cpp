// Post-quantum publication at the local relay (once per run, tried again
// after a failed upload), whether a contact's sessions are post-quantum,
// and safety numbers against the independent Python computation.

#include "app/crypto/pq/pq_auth.h"
#include "app/state/sessions/peer_keys.h"
#include "app/state/sessions/pq_publication.h"
#include "tests/state/inbound_fixture.h"
#include "tests/support/await.h"
#include "tests/support/python_oracle.h"

using namespace Qt::StringLiterals;
using velkani::test::await;

namespace velkani {
namespace {

QString hexOf(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QByteArray bytesOfKey(const PublicKey32& key)
{
    return QByteArray(reinterpret_cast<const char*>(key.data()), 32);
}

class InboundStatusTest : public test::InboundTest {
protected:
    SessionStatus& status() { return inbound().status; }
    // Counts every matching request in the relay's http log, refused ones included, and does not
    // start from a mark, so posts made while the fixture registers its account count too. An entry
    // without a method or path reads as empty text and matches nothing.
    size_t relayPosts(const char* path) const
    {
        size_t n = 0;
        for (const Json& line : m_server.logOf(u"http"_s))
            n += line.value("method", std::string()) == "POST" && line.value("path", std::string()) == path ? 1 : 0;
        return n;
    }
    // The oracle's digits for one case.
    QString oracleNumber(const QString& ownId, const QByteArray& ownIk, const std::optional<QByteArray>& ownPq,
        const QString& peerId, const QByteArray& peerIk, const std::optional<QByteArray>& peerPq)
    {
        // A missing key reaches the script as JSON null rather than an empty string, so an unknown
        // key cannot be mistaken for a key of no bytes.
        const auto hexOrNull = [](const std::optional<QByteArray>& key) { return key ? Json(hexOf(*key)) : Json(); };
        const Json input { { "cases",
            Json::array({ Json { { "own_id", ownId }, { "own_ik", hexOf(ownIk) }, { "own_pq", hexOrNull(ownPq) },
                { "peer_id", peerId }, { "peer_ik", hexOf(peerIk) }, { "peer_pq", hexOrNull(peerPq) } } }) } };
        const test::OracleRun run
            = test::runPythonOracle(u"tests/crypto/identity/oracle/safety_number_oracle.py"_s, input);
        EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
        return qstr(run.output["digits"][0].get<std::string>());
    }
};

TEST_F(InboundStatusTest, two_publications_publish_once_and_a_failed_upload_is_tried_again)
{
    bool failPrekey = true;
    // The hook holds the flag by reference, so clearing it further down lets the next upload
    // through while the hook stays in place.
    m_server.addHook([&failPrekey](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
        if (failPrekey && request.method == "POST" && request.path == u"/api/keys/pq"_s)
            return relay::HookAction::refuse(500);
        return std::nullopt;
    });
    const auto publication = std::make_shared<PqPublication>();
    await(publication->publish(base(), m_me.token, *m_me.identity));
    EXPECT_FALSE(publication->published());
    EXPECT_EQ(count(u"crypto"_s, u"pq_publish_skip"), 1u);
    // The count stays at 1 because a refused prekey upload also keeps the capability list from
    // going out.
    EXPECT_EQ(relayPosts("/api/keys/caps"), 1u) << "only the registration's capability list";

    failPrekey = false;
    await(publication->publish(base(), m_me.token, *m_me.identity));
    // The upload before this one succeeded, so this call has to send nothing.
    await(publication->publish(base(), m_me.token, *m_me.identity));
    EXPECT_TRUE(publication->published());
    EXPECT_EQ(count(u"crypto"_s, u"pq_published"), 1u);
    EXPECT_EQ(count(u"crypto"_s, u"caps_published"), 1u);
    // One post was refused with 500 and one was accepted. A count of 3 would mean that the last
    // call had uploaded again.
    EXPECT_EQ(relayPosts("/api/keys/pq"), 2u);
}

TEST_F(InboundStatusTest, a_contact_is_post_quantum_only_when_every_loaded_session_is)
{
    // The answer has three values: nothing without an account or a loaded session, true when the
    // loaded sessions are all post-quantum, and false as soon as one is not.
    EXPECT_EQ(status().postQuantumWith(std::nullopt), std::nullopt);
    test::PeerSide phone = peerSide(u"phone"_s);
    EXPECT_EQ(status().postQuantumWith(phone.peer->id), std::nullopt) << "no session loaded";
    ASSERT_TRUE(decrypt(phone, envelopeFrom(phone, "pq")).has_value());
    EXPECT_EQ(status().postQuantumWith(phone.peer->id), true);

    // A second device of the same peer. Its classic session turns the answer for the whole account
    // to false, although the phone's session loaded above is still post-quantum.
    test::PeerSide laptop { phone.peer, u"laptop"_s, false, std::nullopt };
    ASSERT_TRUE(decrypt(laptop, envelopeFrom(laptop, "classic")).has_value());
    EXPECT_EQ(status().postQuantumWith(phone.peer->id), false);
}

TEST_F(InboundStatusTest, safety_numbers_match_the_independent_computation)
{
    const QByteArray ownIk = bytesOfKey(m_me.identity->identityKey());
    const auto ownPq = await(PqAuth::keyPair(*m_me.identity));
    ASSERT_TRUE(ownPq.has_value());

    const test::RelayPeer dave = registerPeer();
    const QByteArray daveIk = bytesOfKey(dave.identity->identityKey());
    EXPECT_EQ(await(status().computeSafetyNumber(dave.id)), std::nullopt) << "not connected and the key unknown";

    // Fetched from the relay while connected; classic inputs only while the
    // peer's post-quantum signing key is unknown, though this account has one.
    status().relayConnected = [] { return true; };
    // The oracle is given this account's post-quantum key together with null for the peer's, so
    // both computations have to leave out the single key by the same rule for the digits to agree.
    EXPECT_EQ(await(status().computeSafetyNumber(dave.id)),
        oracleNumber(m_me.id, ownIk, ownPq->publicKey(), dave.id, daveIk, std::nullopt));
    // Computing the number also leaves the fetched identity key in the key store.
    EXPECT_EQ(base64Bytes(layer().keys.idKey(dave.id)), daveIk);

    // The bundle brings the peer's post-quantum signing key. With both sides' keys known, the next
    // number is checked against digits that cover them.
    await(layer().devices.ensureBundles(dave.id));
    const auto davePq = base64Bytes(layer().keys.pqSigningKey(dave.id));
    ASSERT_TRUE(davePq.has_value());
    EXPECT_EQ(await(status().computeSafetyNumber(dave.id)),
        oracleNumber(m_me.id, ownIk, ownPq->publicKey(), dave.id, daveIk, davePq));

    // The relay counts as connected by now, so the missing number comes from the account itself:
    // one the relay does not know, then an empty id.
    EXPECT_EQ(await(status().computeSafetyNumber(u"no-such-account"_s)), std::nullopt);
    EXPECT_EQ(await(status().computeSafetyNumber(QString())), std::nullopt);
}

} // namespace
} // namespace velkani
