// The full receiver kill run: 500 texts 30 ms apart, B killed at every eighth
// of the stream and started again soon after.

#include "tests/e2e/receiver_kill_fixture.h"

using namespace std::chrono_literals;

namespace velkani::test {
namespace {

TEST_F(ReceiverKillTest, b_killed_seven_times_in_500_texts_ends_with_every_text_once_and_delivered)
{
    streamWithKills(500, 7, 30ms, 300s);
}

} // namespace
} // namespace velkani::test
