// The post-quantum publication that every join of the live channel starts,
// against the local relay: published once in a run however often the
// channel joins, and tried again at the next join after the relay refused
// the prekey upload, without announcing capabilities in between.
#include "tests/state/fresh_log.h"
#include "tests/state/relay_fixture.h"
#include "tests/support/wait.h"

using namespace Qt::StringLiterals;

namespace velkani::test {
namespace {

class PqPublicationJoinTest : public RelayStateTest {
protected:
    PqPublicationJoinTest() { startWithFreshLog(m_clock, m_mark); }

    // Refuses the prekey upload while the flag is set; shared with the hook,
    // which the relay may still call while the state shuts down.
    std::shared_ptr<bool> refusePrekey()
    {
        auto refusing = std::make_shared<bool>(true);
        relay().server->addHook([refusing](const relay::RelayRequest& request) -> std::optional<relay::HookAction> {
            if (*refusing && request.method == "POST" && request.path == u"/api/keys/pq"_s)
                return relay::HookAction::refuse(500);
            return std::nullopt;
        });
        return refusing;
    }
    size_t logged(QStringView action) const { return count(u"crypto"_s, action); }
};

TEST_F(PqPublicationJoinTest, two_joins_publish_once)
{
    connectLive();
    VELKANI_WAIT_EQ(logged(u"caps_published"), 1u);
    rejoin();
    settle();
    EXPECT_EQ(logged(u"pq_published"), 1u);
    EXPECT_EQ(logged(u"caps_published"), 1u);
    EXPECT_EQ(logged(u"pq_publish_skip"), 0u);
}

TEST_F(PqPublicationJoinTest, a_refused_prekey_upload_is_tried_again_at_the_next_join_only)
{
    const std::shared_ptr<bool> refusing = refusePrekey();
    connectLive();
    VELKANI_WAIT_EQ(logged(u"pq_publish_skip"), 1u);
    settle();
    EXPECT_EQ(logged(u"caps_published"), 0u) << "no capabilities without a published prekey";

    *refusing = false;
    rejoin();
    VELKANI_WAIT_EQ(logged(u"caps_published"), 1u);
    EXPECT_EQ(logged(u"pq_published"), 1u);

    rejoin();
    settle();
    EXPECT_EQ(logged(u"pq_published"), 1u);
    EXPECT_EQ(logged(u"pq_publish_skip"), 1u);
    EXPECT_EQ(logged(u"caps_published"), 1u);
}

} // namespace
} // namespace velkani::test
