// Face sets between two installations over the local relay: the set A makes
// its own reaches B once A shows B its own face (the profile's face-card
// road) and reads there as the same cards; a set that reads as none is
// logged by B and kept nowhere, so B keeps the one it had.

#include "app/expressive/face_set.h"
#include "tests/e2e/installations_fixture.h"
#include "tests/expressive/face_fixtures.h"

using namespace Qt::StringLiterals;

namespace velkani::test {

namespace {

class TwoInstallationsFacesTest : public InstallationsTest {
protected:
    void SetUp() override { startInstallations(2); }

    PeerProcess& a() { return peer(0); }
    PeerProcess& b() { return peer(1); }

    void setFaceAtA(const QByteArray& bytes)
    {
        EXPECT_EQ(ask(a(), "setFace", chatWith(account(1)), Json { { "hex", bytes.toHex().toStdString() } }), ok());
    }
    Json keptAtB() { return ask(b(), "peerFace", chatWith(account(0))); }
};

} // namespace

TEST_F(TwoInstallationsFacesTest, a_face_set_reaches_the_peer_as_the_same_cards_and_a_bad_one_is_kept_nowhere)
{
    FaceSet set(u"toon"_s);
    set.put(MmFaceMood::happy, FaceCard(128, faceJpeg(128)));
    set.put(MmFaceMood::neutral, FaceCard(160, faceJpeg(160)));
    setFaceAtA(set.encode());
    EXPECT_EQ(ask(a(), "showFace", chatWith(account(1))), ok());
    ASSERT_TRUE(eventually([&] { return keptAtB().value("kept", false); })) << keptAtB().dump();

    // Neutral first, as the set is written; each card byte for byte.
    const Json kept = keptAtB();
    ASSERT_TRUE(kept["set"].is_object()) << kept.dump();
    EXPECT_EQ(kept["set"]["style"], "toon");
    const Json cards = kept["set"]["cards"];
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0]["mood"], "neutral");
    EXPECT_EQ(cards[0]["encoded"], set.card(MmFaceMood::neutral)->encode().toHex().toStdString());
    EXPECT_EQ(cards[1]["mood"], "happy");
    EXPECT_EQ(cards[1]["encoded"], set.card(MmFaceMood::happy)->encode().toHex().toStdString());

    // A set with a mood that is none reads as nothing at B.
    const QByteArray header = R"({"v":1,"style":"toon","moods":["neutral","calm"]})";
    const QByteArray card = set.card(MmFaceMood::neutral)->encode();
    setFaceAtA(QByteArrayLiteral("VLKFS1\n") + FaceCard::_u32(quint32(header.size())) + header
        + FaceCard::_u32(quint32(card.size())) + card + FaceCard::_u32(quint32(card.size())) + card);
    EXPECT_EQ(ask(a(), "showFace", chatWith(account(1))), ok());
    ASSERT_TRUE(eventually([&] { return loggedCount(b(), u"NotAFaceSet: not a face set"_s) > 0; }))
        << "B never refused the set";
    EXPECT_EQ(keptAtB(), kept);
    EXPECT_EQ(loggedCount(b(), u"peer_face_set"_s), 1);
}

} // namespace velkani::test
