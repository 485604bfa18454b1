#pragma once

// Capture protection of the app window over the host channel
// "velkani/screen_security". Protection is on exactly while at least one
// hold is taken; only the first hold and the last release reach the host.

#include "channels/method_channel.h"

#include <functional>

namespace velkani {

class ScreenSecurity {
public:
    // `messenger` must outlive the object.
    explicit ScreenSecurity(channels::BinaryMessenger& messenger);
    ~ScreenSecurity();
    ScreenSecurity(const ScreenSecurity&) = delete;
    ScreenSecurity& operator=(const ScreenSecurity&) = delete;

    // Adds one hold; the first one sends "setSecure" {on: true}.
    void acquire();
    // Removes one hold when there is one; the last one sends "setSecure" {on: false}.
    void release();
    // Moves a screen's single hold from `current` to `wanted` and answers the
    // new state, which the screen passes back as `current` next time.
    bool hold(bool current, bool wanted);
    // Sends "setSwitcherPrivacy" {on}.
    void setSwitcherPrivacy(bool on);
    // The protection of the app window, which the app runtime registers for
    // as long as it lives; none in runs without a host window.
    static ScreenSecurity* ofWindow();
    static void setOfWindow(ScreenSecurity* security);
    // Runs when the host reports a screenshot. Setting a callback installs
    // the channel's handler for good; clearing it leaves the handler in place.
    void setOnScreenshot(std::function<void()> callback);

    int holds() const { return m_holds; }

private:
    void bindHandler();
    void send(const QString& method, bool on);

    channels::MethodChannel m_channel;
    int m_holds = 0;
    std::function<void()> m_onScreenshot;
    bool m_handlerBound = false;
};

// Holds protection for as long as a screen that must not be captured lives.
class SecureScreenState {
public:
    explicit SecureScreenState(ScreenSecurity& security);
    ~SecureScreenState();
    SecureScreenState(const SecureScreenState&) = delete;
    SecureScreenState& operator=(const SecureScreenState&) = delete;

    bool holding() const { return m_holding; }

private:
    ScreenSecurity& m_security;
    bool m_holding;
};

} // namespace velkani
