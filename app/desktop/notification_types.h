#pragma once

// What goes to the notification service and what comes back from it.

#include "app/util/json.h"

#include <QString>

#include <optional>

namespace velkani {

// What a wake notice is about.
enum class WakeKind { unknown, message, call };

// How one notification presents itself.
struct ToastOptions {
    bool silent = false; // no sound of the system's own
    bool urgent = false; // critical urgency
    bool persistent = false; // stays until acted on

    bool operator==(const ToastOptions&) const = default;
};

// One notification to show; `id` is the app's id, shown again it replaces.
struct NotifyRequest {
    int id = 0;
    QString title;
    QString body;
    QString payload;
    QString icon; // empty for none
    ToastOptions options;
};

// A tap on a notification or on one of its actions.
struct NotificationResponse {
    enum class Type { selectedNotification, selectedNotificationAction };
    Type type = Type::selectedNotification;
    int id = 0;
    std::optional<QString> actionId;
    std::optional<QString> input;
    std::optional<QString> payload;
    Json data = Json::object();

    bool operator==(const NotificationResponse&) const = default;
};

} // namespace velkani
