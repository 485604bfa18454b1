#pragma once

// The host's answers on the channel "velkani/screen_security". This desktop
// (X11 or Wayland) has no way to keep a window out of captures, so
// "setSecure" checks its call and then reports that it failed, and the app
// shows that capture is not blocked. "setSwitcherPrivacy" succeeds with no
// effect; "region" gives the user's country from the locale.

#include "channels/method_channel.h"
#include "host/view_window.h"

#include <QLocale>

#include <optional>

namespace velkani::host {

class ScreenSecurityChannel {
public:
    // `messenger` (the host's end) must outlive the object.
    ScreenSecurityChannel(channels::BinaryMessenger& messenger, ViewWindow viewWindow);
    ~ScreenSecurityChannel();
    ScreenSecurityChannel(const ScreenSecurityChannel&) = delete;
    ScreenSecurityChannel& operator=(const ScreenSecurityChannel&) = delete;

    // The two-letter country of `locale`; none for the C locale or one
    // without a country.
    static std::optional<QString> regionOf(const QLocale& locale);

private:
    channels::MethodResult answer(const channels::MethodCall& call) const;

    channels::MethodChannel m_channel;
    ViewWindow m_viewWindow;
};

} // namespace velkani::host
