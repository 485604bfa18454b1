#pragma once

// The conversation a message notification's payload names: "msg:<key>",
// with "#e:<wire>" when it is about an edit of that message.

#include <QString>
#include <QStringView>

#include <optional>

namespace velkani {

struct NotificationTarget {
    QString conversationId;
    std::optional<QString> wireId;
    bool operator==(const NotificationTarget&) const = default;
};

// The target of a "msg:" payload; the prefix is taken as given.
NotificationTarget notificationTargetOf(QStringView payload);

} // namespace velkani
