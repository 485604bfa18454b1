// The safety number page over a quick-started account at the local relay:
// the number of a registered peer in three lines of four groups, the same
// number the peer computes from its own side, the verified mark switching
// the page without a second computation, and the no-number card for a key
// that cannot be had.

#include "app/crypto/identity/safety_number.h"
#include "app/crypto/identity/velkani_identity.h"
#include "app/crypto/pq/pq_auth.h"
#include "app/crypto/primitives/bytes.h"
#include "app/screens/security/safety_number_screen.h"
#include "app/state/chats/chats_family.h"
#include "app/state/sessions/session_layer.h"
#include "tests/screens/screen_shots.h"
#include "tests/screens/security/account_control_fixture.h"
#include "tests/state/session_fixture.h"
#include "tests/support/await.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

QByteArray bytesOfKey(const PublicKey32& key)
{
    return QByteArray(reinterpret_cast<const char*>(key.data()), 32);
}

class SafetyNumberScreenTest : public AccountControlTest {
protected:
    void openFor(const QString& contactId)
    {
        load(u"SafetyNumberScreen { contactId: \"%1\" }"_s.arg(contactId), true);
        VELKANI_WAIT_TRUE(!controller()->computing());
    }
    SafetyNumberController* controller() const { return m_window->findChild<SafetyNumberController*>(); }
    void addChat(const QString& contactId, const QString& name, const QString& account)
    {
        state().conversations().append(Conversation(Contact(contactId, name, name, false, account), {}));
        state().update([](AppStateValues&) {});
    }
};

TEST_F(SafetyNumberScreenTest, both_sides_read_one_number_and_marking_switches_the_page_without_recomputing)
{
    AppState& s = ready();
    const RelayPeer dana = registerPeerAt(RelayApi(relay().mainUrl()));
    addChat(u"c-dana"_s, u"Dana"_s, dana.id);
    openFor(u"c-dana"_s);
    saveScreenShots(m_window.get(), u"safety-number"_s);

    const QString number = controller()->number();
    const QStringList lines = number.split(u'\n');
    ASSERT_EQ(lines.size(), 3) << number.toStdString();
    for (const QString& line : lines)
        EXPECT_TRUE(QRegularExpression(u"^\\d{5}  \\d{5}  \\d{5}  \\d{5}$"_s).match(line).hasMatch())
            << line.toStdString();
    EXPECT_TRUE(textShown(u"Compare this number with your :Handle on a channel you both trust \u2014 in person, or a "
                          u"call you recognise. If it matches on both phones, no one is in the middle."_s));

    // Dana's side: her own keys first, then this account's. Post-quantum keys
    // count only when both are known, as this side knows hers.
    const VelkaniIdentity& mine = *s.identity();
    const auto myPq = await(PqAuth::keyPair(mine));
    const auto danaPq = await(PqAuth::keyPair(*dana.identity));
    ASSERT_TRUE(myPq && danaPq);
    const bool withPq = s.sessionLayer().keys.pqSigningKey(dana.id).has_value();
    const QByteArray danaIk = bytesOfKey(dana.identity->identityKey());
    const QByteArray myIk = bytesOfKey(mine.identityKey());
    const QString theirs = SafetyNumber::compute(dana.id, bytesOf(danaIk),
        withPq ? std::optional<QByteArray>(danaPq->publicKey()) : std::nullopt, *s.values().accountId, bytesOf(myIk),
        withPq ? std::optional<QByteArray>(myPq->publicKey()) : std::nullopt);
    EXPECT_EQ(number, SafetyNumber::format(theirs));

    // Marking changes the badge, the text and the button, and nothing is computed again.
    // Requests naming Dana's account: her key and bundles.
    const auto fetches = [&dana] {
        size_t n = 0;
        for (const Json& line : LocalRelay::get().server->log())
            n += line["kind"] == "http" && QString::fromStdString(line.value("path", "")).contains(dana.id) ? 1 : 0;
        return n;
    };
    const size_t before = fetches();
    tap(u"safety.mark"_s);
    VELKANI_WAIT_TRUE(s.chats().isVerified(dana.id));
    EXPECT_TRUE(textShown(u"You marked this conversation verified."_s));
    EXPECT_EQ(shown(u"safety.badge"_s)->property("icon").toString(), u"verified_user"_s);
    EXPECT_TRUE(shown(u"safety.clear"_s));
    EXPECT_FALSE(shown(u"safety.mark"_s));
    EXPECT_EQ(controller()->number(), number);
    saveScreenShots(m_window.get(), u"safety-number-verified"_s);
    tap(u"safety.clear"_s);
    VELKANI_WAIT_TRUE(!s.chats().isVerified(dana.id));
    EXPECT_EQ(shown(u"safety.badge"_s)->property("icon").toString(), u"shield"_s);
    EXPECT_TRUE(shown(u"safety.mark"_s));
    EXPECT_EQ(fetches(), before);
}

TEST_F(SafetyNumberScreenTest, a_key_that_cannot_be_had_shows_the_no_number_card_and_no_button)
{
    ready();
    addChat(u"c-ghost"_s, u"Ghost"_s, u"5c1d2a9e-0f3b-4d6e-8a7b-9c0d1e2f3a4b"_s);
    openFor(u"c-ghost"_s);
    EXPECT_TRUE(shown(u"safety.no-number"_s));
    EXPECT_FALSE(shown(u"safety.number-card"_s));
    EXPECT_FALSE(shown(u"safety.mark"_s));
    EXPECT_FALSE(shown(u"safety.clear"_s));
}

} // namespace
} // namespace velkani::test
