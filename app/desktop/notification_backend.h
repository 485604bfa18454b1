#pragma once

// The notification library under PushService: shows and closes notifications
// by the app's ids and reports taps through `onResponse`.

#include "app/desktop/notification_types.h"

#include <functional>
#include <qcoro/qcorotask.h>

namespace velkani {

class NotificationBackend {
public:
    virtual ~NotificationBackend() = default;

    // Prepares the service; repeated calls after a success do nothing.
    // Throws NotificationError when no service can be reached.
    virtual QCoro::Task<> init() = 0;
    // Shows the notification, replacing the one shown under the same id.
    // Throws NotificationError on failure.
    virtual QCoro::Task<> show(NotifyRequest request) = 0;
    // Closes the notification shown under the app's id, if any.
    virtual QCoro::Task<> cancel(int id) = 0;

    std::function<void(const NotificationResponse&)> onResponse;
};

} // namespace velkani
