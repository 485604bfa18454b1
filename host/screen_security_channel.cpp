/*
 * Answers each channel call before the handler returns, so no reply is ever stored. The
 * constructor installs a handler that passes the call to answer() and hands its result straight to
 * the reply; answer() changes no state. Argument checks come before the window check, and that
 * comes before the fixed failure.
 */
#include "host/screen_security_channel.h"

#include <QWindow>

using namespace Qt::StringLiterals;

namespace velkani::host {

namespace {

using channels::EncodableValue;
using channels::MethodCall;
using channels::MethodResult;

// {"on": bool} and nothing else counts: no number, no text.
std::optional<bool> onArgument(const EncodableValue& arguments)
{
    // Each step passes a null pointer on, so a non-map, a missing key and a value of another type
    // all end as nullopt; {"on": 1} is refused just like no arguments.
    const channels::EncodableMap* map = arguments.map();
    const EncodableValue* on = map ? map->find(u"on") : nullptr;
    const bool* value = on ? on->get<bool>() : nullptr;
    return value ? std::optional(*value) : std::nullopt;
}

} // namespace

ScreenSecurityChannel::ScreenSecurityChannel(channels::BinaryMessenger& messenger, ViewWindow viewWindow)
    : m_channel(messenger, u"velkani/screen_security"_s), m_viewWindow(std::move(viewWindow))
{
    m_channel.setHandler(
        [this](const MethodCall& call, channels::MethodChannel::ResultCallback reply) { reply(answer(call)); });
}

ScreenSecurityChannel::~ScreenSecurityChannel()
{
    // The handler captures `this`, so it is taken out before the members are destroyed.
    m_channel.setHandler({});
}

std::optional<QString> ScreenSecurityChannel::regionOf(const QLocale& locale)
{
    if (locale.language() == QLocale::C || locale.territory() == QLocale::AnyTerritory)
        return std::nullopt;
    // Some territories have a three-digit area code instead of a country code: "es-419" (Latin
    // America) gives "419", which the size test turns into none.
    const QString code = QLocale::territoryToCode(locale.territory());
    return code.size() == 2 ? std::optional(code) : std::nullopt;
}

MethodResult ScreenSecurityChannel::answer(const MethodCall& call) const
{
    if (call.method == u"setSwitcherPrivacy"_s)
        return MethodResult::success();
    if (call.method == u"region"_s) {
        const std::optional<QString> region = regionOf(QLocale::system());
        return region ? MethodResult::success(*region) : MethodResult::success();
    }
    if (call.method == u"setSecure"_s) {
        if (!onArgument(call.arguments))
            return MethodResult::error(u"bad-args"_s, u"setSecure expects {'on': bool}"_s);
        // The first test guards the second: an empty callback must not be called.
        if (!m_viewWindow || !m_viewWindow())
            return MethodResult::error(u"no-window"_s, u"the view has no top-level window"_s);
        return MethodResult::error(u"affinity-failed"_s, u"this desktop cannot keep a window out of captures"_s);
    }
    return MethodResult::notImplemented();
}

} // namespace velkani::host
