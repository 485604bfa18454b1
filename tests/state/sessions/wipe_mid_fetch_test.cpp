// "Delete identity" pressed while a send waits on the relay for a new peer's
// key bundle, over the app's own composition and the local relay holding that
// answer back: the wipe ends at once, without waiting for the held answer,
// and when it comes the account made meanwhile in the same run holds and
// stores nothing of the peer the old one was about to learn.

#include "app/state/account/account_family.h"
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

class SessionWipeTest : public test::SendRoadTest { };

TEST_F(SessionWipeTest, a_wipe_while_a_send_waits_on_a_new_peer_s_bundle_leaves_the_next_account_none_of_it)
{
    // With a second own device a send first reads the peer's device list
    // from its bundle; a peer met only now has none yet.
    addOwnDevice();
    const test::RelayPeer fresh = test::registerPeerAt(RelayApi(relay().mainUrl()));
    const QString freshChat = u"c2001"_s;
    QList<Conversation> chats = state().conversations();
    chats.append(Conversation(Contact(freshChat, u"Ray"_s, u"ray"_s, false, fresh.id), {}));
    state().setConversations(chats);
    await(state().account().devices().registrationSettled());
    settle();
    const QString bundlePath = u"/api/keys/"_s + fresh.id;
    int asked = 0;
    relay().server->addHook(
        [&asked, bundlePath](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
            if (request.path != bundlePath)
                return std::nullopt;
            ++asked;
            return relay::HookAction::delay(kAnswerAfterMs);
        });
    state().send().sendMessage(chat(freshChat), u"hello"_s, {});
    VELKANI_WAIT_TRUE(asked > 0);
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    const QString oldAccount = me();

    ASSERT_EQ(await(state().eraseThisDevice()), std::nullopt);
    // Nothing of the wipe waits on the held fetch: the shortened device list
    // is not sent to the contacts, this one among them.
    EXPECT_LT(sinceAsked.elapsed(), kAnswerAfterMs / 2) << "the wipe waited on the held key fetch";
    ASSERT_EQ(await(state().account().quickStart()), std::nullopt);
    VELKANI_WAIT_TRUE(state().channelLive());
    ASSERT_NE(me(), oldAccount);
    // The new account is up before the held answer resumes the old one's work.
    ASSERT_LT(sinceAsked.elapsed(), kAnswerAfterMs);
    // Whatever still waited on the held answers has had it.
    VELKANI_WAIT_TRUE_FOR(sinceAsked.elapsed() > kAnswerAfterMs + 1000, kAnswerAfterMs + 5000);
    settle();
    for (const auto& [key, value] : m_backend.entries())
        EXPECT_FALSE(value.contains(fresh.id)) << key.toStdString() << " holds the old account's peer";
    SessionLayer& layer = state().sessionLayer();
    EXPECT_TRUE(layer.devices.devicesOf(fresh.id).empty());
    EXPECT_FALSE(layer.devices.spksOf(fresh.id).has_value());
    EXPECT_FALSE(layer.keys.idKey(fresh.id).has_value());
    EXPECT_FALSE(layer.keys.sealInfo(fresh.id).has_value());
}

} // namespace
} // namespace velkani
