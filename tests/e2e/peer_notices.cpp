/*
 * Creates one recording backend on the first call, registers it with the push service and returns
 * that same object ever after.
 */
#include "tests/e2e/peer_notices.h"

#include "app/desktop/push_service.h"

#include <memory>

namespace velkani::test {

RecordingNotifications& peerNotices()
{
    static const std::shared_ptr<RecordingNotifications> recorded = [] {
        auto made = std::make_shared<RecordingNotifications>();
        PushService::useBackend(made);
        return made;
    }();
    return *recorded;
}

} // namespace velkani::test
