/*
 * Counts the holds on the window's protection and tells the host only when the count leaves or
 * reaches zero. Screens take holds through acquire and release, through hold, or by owning a
 * SecureScreenState. In the other direction, a handler bound on first need passes screenshot
 * reports to the callback. Failed sends are logged and do not reach the caller.
 */
#include "app/platform/screen_security.h"

#include "app/diag/event_log.h"
#include "app/platform/host_call.h"

using namespace Qt::StringLiterals;

namespace velkani {

using channels::EncodableMap;
using channels::MethodResult;

ScreenSecurity::ScreenSecurity(channels::BinaryMessenger& messenger)
    : m_channel(messenger, u"velkani/screen_security"_s)
{
}

ScreenSecurity::~ScreenSecurity()
{
    // The handler captures this object, so it must be gone before the object is.
    if (m_handlerBound)
        m_channel.setHandler({});
}

void ScreenSecurity::acquire()
{
    bindHandler();
    // With two screens the count goes 1, 2, 1, 0: the host hears "on" at the first step and "off"
    // at the last, and nothing in between.
    if (++m_holds == 1)
        send(u"setSecure"_s, true);
}

void ScreenSecurity::release()
{
    // A count below zero would make the next acquire reach 0 instead of 1, and protection would
    // not be switched on.
    if (m_holds == 0)
        return;
    if (--m_holds == 0)
        send(u"setSecure"_s, false);
}

bool ScreenSecurity::hold(bool current, bool wanted)
{
    // The screen's hold is already as wanted; acting again would count one screen twice or release
    // another's hold.
    if (wanted == current)
        return current;
    if (wanted)
        acquire();
    else
        release();
    return wanted;
}

void ScreenSecurity::setSwitcherPrivacy(bool on)
{
    send(u"setSwitcherPrivacy"_s, on);
}

namespace {
ScreenSecurity* g_screenSecurityOfWindow = nullptr;
} // namespace

ScreenSecurity* ScreenSecurity::ofWindow()
{
    return g_screenSecurityOfWindow;
}

void ScreenSecurity::setOfWindow(ScreenSecurity* security)
{
    // Only the pointer is kept, so whoever registers an object must reset this before destroying
    // it.
    g_screenSecurityOfWindow = security;
}

void ScreenSecurity::setOnScreenshot(std::function<void()> callback)
{
    m_onScreenshot = std::move(callback);
    if (m_onScreenshot)
        bindHandler();
}

void ScreenSecurity::bindHandler()
{
    if (m_handlerBound)
        return;
    m_handlerBound = true;
    m_channel.setHandler([this](const channels::MethodCall& call, channels::MethodChannel::ResultCallback reply) {
        if (call.method == u"onScreenshot" && m_onScreenshot)
            m_onScreenshot();
        // Other methods, and screenshots without a callback, are answered with success as well.
        reply(MethodResult::success());
    });
}

void ScreenSecurity::send(const QString& method, bool on)
{
    // The answer's callback captures nothing, so it may run after this object is gone.
    m_channel.invoke(method, EncodableMap { { u"on"_s, on } }, [](MethodResult result) {
        // A host without this channel simply has no protection to offer.
        if (result.ok() || result.kind == MethodResult::Kind::NotImplemented)
            return;
        try {
            throwIfFailed(result);
        } catch (const std::exception& error) {
            EventLog::instance().logError(u"screen_security", error);
        }
    });
}

SecureScreenState::SecureScreenState(ScreenSecurity& security) : m_security(security), m_holding(true)
{
    m_security.acquire();
}

SecureScreenState::~SecureScreenState()
{
    if (m_holding) {
        m_holding = false;
        m_security.release();
    }
}

} // namespace velkani
