// "Delete identity" pressed while the session layer waits on the relay for a
// new peer's key bundle (for a send, or for the device list the registration
// tells every contact), over the app's own composition and the local relay
// holding that answer back: the wipe ends at once, without waiting for the
// held answer, and when it comes the account made meanwhile in the same run
// holds and stores nothing of the peer the old one was about to learn.

#include "app/state/account/account_family.h"
#include "app/state/account/own_devices.h"
#include "app/state/send/send_family.h"
#include "tests/state/send_road_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QElapsedTimer>

using namespace Qt::StringLiterals;
using velkani::test::await;

namespace velkani {
namespace {

// How long the relay holds the bundle back.
constexpr int kAnswerAfterMs = 8000;

class SessionWipeTest : public test::SendRoadTest {
protected:
    // A peer this account has only just met, in its chat list; the relay
    // holds every answer to a fetch of its bundle back, and the clock starts
    // at the first ask. Answers the peer's account id.
    QString meetHeldPeer()
    {
        // With a second own device a send first reads the peer's device list
        // from its bundle; a peer met only now has none yet.
        addOwnDevice();
        const test::RelayPeer fresh = test::registerPeerAt(RelayApi(relay().mainUrl()));
        QList<Conversation> chats = state().conversations();
        chats.append(Conversation(Contact(kFreshChat, u"Ray"_s, u"ray"_s, false, fresh.id), {}));
        state().setConversations(chats);
        await(state().account().devices().registrationSettled());
        settle();
        relay().server->addHook([this, path = u"/api/keys/"_s + fresh.id](
                                    const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
            if (request.path != path)
                return std::nullopt;
            if (m_asked++ == 0)
                m_sinceAsked.start();
            return relay::HookAction::delay(kAnswerAfterMs);
        });
        return fresh.id;
    }

    // Erases this device while the fetch is held and makes a new account in
    // the same run; then lets the held answers arrive.
    void wipeAndStartAgain()
    {
        VELKANI_WAIT_TRUE(m_asked > 0);
        const QString oldAccount = me();
        ASSERT_EQ(await(state().eraseThisDevice()), std::nullopt);
        // Nothing of the wipe waits on the held fetch: neither the list the
        // wipe's revoke shortens nor the one a registration fetched is sent
        // to the contacts first.
        EXPECT_LT(m_sinceAsked.elapsed(), kAnswerAfterMs / 2) << "the wipe waited on the held key fetch";
        ASSERT_EQ(await(state().account().quickStart()), std::nullopt);
        VELKANI_WAIT_TRUE(state().channelLive());
        ASSERT_NE(me(), oldAccount);
        // The new account is up before the held answer resumes the old one's work.
        ASSERT_LT(m_sinceAsked.elapsed(), kAnswerAfterMs);
        VELKANI_WAIT_TRUE_FOR(m_sinceAsked.elapsed() > kAnswerAfterMs + 1000, kAnswerAfterMs + 5000);
        settle();
    }

    void expectNothingOf(const QString& peer)
    {
        for (const auto& [key, value] : m_backend.entries())
            EXPECT_FALSE(value.contains(peer)) << key.toStdString() << " holds the old account's peer";
        SessionLayer& layer = state().sessionLayer();
        EXPECT_TRUE(layer.devices.devicesOf(peer).empty());
        EXPECT_FALSE(layer.devices.spksOf(peer).has_value());
        EXPECT_FALSE(layer.keys.idKey(peer).has_value());
        EXPECT_FALSE(layer.keys.sealInfo(peer).has_value());
    }

    static inline const QString kFreshChat = QStringLiteral("c2001");
    int m_asked = 0;
    QElapsedTimer m_sinceAsked;
};

TEST_F(SessionWipeTest, a_wipe_while_a_send_waits_on_a_new_peer_s_bundle_leaves_the_next_account_none_of_it)
{
    const QString fresh = meetHeldPeer();
    state().send().sendMessage(chat(kFreshChat), u"hello"_s, {});
    wipeAndStartAgain();
    expectNothingOf(fresh);
}

TEST_F(SessionWipeTest, a_wipe_while_the_registration_tells_a_new_peer_the_device_list_does_not_wait_for_its_bundle)
{
    const QString fresh = meetHeldPeer();
    // The restore's reset: the next registration of this run tells every
    // contact the list again.
    state().account().devices().forgetAccountDevices();
    auto registering = state().account()._ensureDeviceRecord();
    wipeAndStartAgain();
    expectNothingOf(fresh);
}

} // namespace
} // namespace velkani
