#pragma once

// A notification library that keeps every notification it is asked to show,
// in place of the desktop's notification service.

#include "app/desktop/notification_backend.h"

#include <vector>

namespace velkani::test {

class RecordingNotifications : public NotificationBackend {
public:
    QCoro::Task<> init() override { co_return; }
    QCoro::Task<> show(NotifyRequest request) override
    {
        shown.push_back(std::move(request));
        co_return;
    }
    QCoro::Task<> cancel(int) override { co_return; }
    std::vector<NotifyRequest> shown;
};

} // namespace velkani::test
