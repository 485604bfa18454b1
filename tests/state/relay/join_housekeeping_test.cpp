// The live channel's events and the join housekeeping against the local
// relay: every step once per join, one redrive timer, the wait during a
// ring, held devices and the relay's media limit.
#include "app/data/message_store.h"
#include "app/net/relay/relay_channel.h"
#include "app/state/account/account_family.h"
#include "app/state/account/own_devices.h"
#include "app/state/inbound/inbound_family.h"
#include "app/state/media/media_family.h"
#include "app/state/relay/relay_family.h"
#include "app/util/clock.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/await.h"
#include "tests/support/wait.h"

#include <QUuid>

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class JoinHousekeepingTest : public RelayStateTest {
protected:
    // Keeps the erase time the held event sets when it notifies. The quiet
    // lost check that follows finds no report at this relay, clears the time
    // and reconnects; the hold is lifted so that it joins, as it would once
    // a report is withdrawn.
    void watchHold()
    {
        QObject::connect(&state(), &ChangeNotifier::changed, &state(), [this] {
            if (m_heldEraseAt || !m_state->values().eraseAt)
                return;
            m_heldEraseAt = m_state->eraseAtMs();
            relay().control->releaseDevices();
        });
    }
    std::optional<qint64> m_heldEraseAt;
};

TEST_F(JoinHousekeepingTest, every_step_runs_once_per_join_and_a_second_join_keeps_one_redrive_timer)
{
    connectLive();
    VELKANI_WAIT_EQ(count(u"crypto"_s, u"caps_published"), 1u);
    EXPECT_TRUE(state().media().packs().mmAutoChecked()) << "the join considered the automatic pack update";
    VELKANI_WAIT_EQ(count(u"relay"_s, u"frontends_skip"), 1u);
    VELKANI_WAIT_EQ(count(u"lost"_s, u"verifier_registered"), 1u);

    rejoin();
    EXPECT_TRUE(state().relay().redriveTimerRunning());
    // The timer's tick redrives: a deletion whose Flash has expired by now is purged.
    await(state().messageStore().addPendingStoryDel(u"0123456789abcdef"_s, u"peer"_s, Clock::instance().nowMs() - 1));
    advanceLive(std::chrono::seconds(45));
    VELKANI_WAIT_TRUE(await(state().messageStore().loadPendingStoryDel()).empty());
    // Published keys and the lost-device verifier go up once.
    EXPECT_EQ(count(u"crypto"_s, u"caps_published"), 1u);
    EXPECT_EQ(count(u"lost"_s, u"verifier_registered"), 1u);
}

TEST_F(JoinHousekeepingTest, a_rekey_that_gave_up_is_asked_again_after_the_next_join)
{
    connectLive();
    VELKANI_WAIT_TRUE(state().account().ownDevices().deviceId().has_value());
    SessionRepair& repair = state().inbound().inboundLayer().repair;
    // A fresh id: the log counts a repeated error line of the same peer only once.
    const QString peer = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (int failure = 0; failure < SessionRepair::kRekeyTries + 1; ++failure) {
        await(repair.maybeRekey(peer, u"d1"_s));
        advanceLive(std::chrono::seconds(21));
    }
    ASSERT_EQ(count(u"error"_s, u"rekey_giveup"), 1u);
    await(repair.maybeRekey(peer, u"d1"_s));
    EXPECT_EQ(count(u"device"_s, u"rekey_sent"), size_t(SessionRepair::kRekeyTries));

    rejoin();
    await(repair.maybeRekey(peer, u"d1"_s));
    EXPECT_EQ(count(u"device"_s, u"rekey_sent"), size_t(SessionRepair::kRekeyTries) + 1);
}

TEST_F(JoinHousekeepingTest, a_lost_channel_stops_the_redrive_timer)
{
    connectLive();
    ASSERT_TRUE(state().relay().redriveTimerRunning());
    relay().live->closeSockets();
    VELKANI_WAIT_TRUE(!state().channelLive());
    EXPECT_FALSE(state().relay().redriveTimerRunning());
}

TEST_F(JoinHousekeepingTest, a_join_during_a_ring_waits_for_the_set_up_at_most_15_seconds)
{
    state().relay()._noteRingWake();
    connectLive();
    EXPECT_EQ(count(u"call"_s, u"housekeeping_held"), 1u);
    advance(std::chrono::milliseconds(14'750));
    EXPECT_FALSE(state().media().packs().mmAutoChecked());
    advance(std::chrono::milliseconds(250));
    EXPECT_TRUE(state().media().packs().mmAutoChecked());
    EXPECT_EQ(logged(u"call"_s, u"housekeeping_run"), std::vector<std::string> { R"({"what":"join","ms":15000})" });
}

TEST_F(JoinHousekeepingTest, a_blocked_device_is_held_without_reconnecting)
{
    relay().control->holdDevices(u"device_blocked"_s);
    await(state().relay().connectChannel());
    VELKANI_WAIT_TRUE(state().values().deviceBlocked);
    EXPECT_EQ(state().relay().channel(), nullptr);
    EXPECT_FALSE(state().channelLive());
    EXPECT_EQ(count(u"security"_s, u"device_blocked"), 1u);
    // The quiet check is answered before the clock moves past its time limit.
    VELKANI_WAIT_EQ(
        logged(u"lost"_s, u"check"), std::vector<std::string> { R"({"why":"held","open":false,"held":false})" });
    advance(std::chrono::seconds(60));
    EXPECT_EQ(liveOpens(), 1u);
}

TEST_F(JoinHousekeepingTest, a_lost_pending_hold_without_a_time_erases_in_48_hours)
{
    relay().control->holdDevices(u"lost_pending"_s);
    watchHold();
    await(state().relay().connectChannel());
    VELKANI_WAIT_TRUE(m_heldEraseAt);
    EXPECT_EQ(m_heldEraseAt, m_clock.nowMs() + 48LL * 3600 * 1000);
    EXPECT_EQ(count(u"security"_s, u"lost_pending"), 1u);
}

TEST_F(JoinHousekeepingTest, a_lost_pending_hold_keeps_the_relays_erase_time)
{
    relay().control->holdDevices(u"lost_pending"_s, u"2026-10-24T08:00:00.000Z"_s);
    watchHold();
    await(state().relay().connectChannel());
    VELKANI_WAIT_TRUE(m_heldEraseAt);
    EXPECT_EQ(
        m_heldEraseAt, QDateTime::fromString(u"2026-10-24T08:00:00.000Z"_s, Qt::ISODateWithMs).toMSecsSinceEpoch());
}

TEST_F(JoinHousekeepingTest, the_media_limit_keeps_room_for_the_envelope)
{
    const qint64 announced = 50'000'000;
    relay().control->announceMediaLimit(announced);
    connectLive();
    EXPECT_EQ(state().relay().mediaMaxBytes(), announced - 65'536);
    EXPECT_EQ(stored(u"velkani.media_max_bytes"_s), QString::number(announced - 65'536));
    EXPECT_EQ(logged(u"relay"_s, u"media_limit"), std::vector<std::string> { R"({"bytes":50000000})" });

    // A limit no larger than the envelope is no limit: the last one stays.
    relay().control->announceMediaLimit(65'536);
    rejoin();
    EXPECT_EQ(state().relay().mediaMaxBytes(), announced - 65'536);
    EXPECT_EQ(count(u"relay"_s, u"media_limit"), 1u);
}

} // namespace
} // namespace velkani::test
