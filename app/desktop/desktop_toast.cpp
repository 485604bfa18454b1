/*
 * Supplies fixed notification settings and options, and reduces the different forms of a body tap
 * to one response, so later handling need not tell them apart.
 */
#include "app/desktop/desktop_toast.h"

using namespace Qt::StringLiterals;

namespace velkani {

ToastSettings DesktopToast::current()
{
    return ToastSettings { kAppName, kAppId, kAppId };
}

ToastOptions DesktopToast::message(bool quiet)
{
    return ToastOptions { .silent = quiet };
}

ToastOptions DesktopToast::incomingCall()
{
    return ToastOptions { .silent = true, .urgent = true, .persistent = true };
}

NotificationResponse DesktopToast::normalize(const NotificationResponse& response)
{
    // An action equal to the payload counts as none: payload "ring" with action "ring" yields only
    // id 2001 and the data, while "ring" with another action is copied unchanged.
    const bool plain = !response.actionId || response.actionId == response.payload;
    if (plain && response.payload == u"ring") {
        NotificationResponse call;
        call.id = 2001;
        call.data = response.data;
        return call;
    }
    NotificationResponse copy = response;
    if (plain) {
        copy.type = NotificationResponse::Type::selectedNotification;
        copy.actionId.reset();
    }
    return copy;
}

} // namespace velkani
