/*
 * Turns a transport's callbacks into a record a test can poll. Each callback shares ownership of
 * it, so the record lives on even when the caller drops its copy.
 */
#include "tests/sync/support/received.h"

#include "app/sync/sync_failure.h"

namespace velkani::test {

std::shared_ptr<Received> listenTo(SyncTransport& transport)
{
    auto received = std::make_shared<Received>();
    transport.frames().listen(
        FrameListener { [received](SyncFrame frame) { received->frames.push_back(std::move(frame)); },
            [received](std::exception_ptr error) {
                received->failure = SyncFailure::of(error).reason();
                received->ended = true;
            },
            [received] { received->ended = true; } });
    return received;
}

} // namespace velkani::test
