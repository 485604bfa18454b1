/*
 * Turns three host calls into plain return values, so that callers need not handle host errors.
 * Each coroutine starts from a neutral result, gives up early without a channel, and logs a caught
 * exception before returning that result. setMessenger has to supply a messenger before anything
 * is sent. The remembered yes belongs to the current channel and is dropped together with it.
 */
#include "app/platform/call_recorder.h"

#include "app/diag/event_log.h"
#include "app/platform/host_call.h"
#include "app/platform/platform_kind.h"

using namespace Qt::StringLiterals;

namespace velkani {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResult;

CallRecorder& CallRecorder::instance()
{
    static CallRecorder recorder;
    return recorder;
}

void CallRecorder::setMessenger(channels::BinaryMessenger* messenger)
{
    m_channel = messenger ? std::make_unique<channels::MethodChannel>(*messenger, u"velkani/call_recorder"_s) : nullptr;
    // A yes from the previous host must not answer for the new one.
    m_available = false;
}

QCoro::Task<std::optional<QString>> CallRecorder::start(QString path)
{
    // Stays the answer unless the reply says otherwise: success clears it, an error replaces it,
    // and a missing channel, an exception or another kind of reply leaves it.
    std::optional<QString> failure = QStringLiteral("start_fail");
    if (!m_channel)
        co_return failure;
    try {
        auto calling = m_channel->call(u"start"_s, EncodableValue(EncodableMap { { u"path"_s, path } }));
        const MethodResult result = co_await std::move(calling);
        if (result.kind == MethodResult::Kind::Error)
            failure = result.errorMessage.isEmpty() ? result.errorCode : result.errorMessage;
        else if (result.kind == MethodResult::Kind::Success)
            failure.reset();
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"call_recorder", error);
    }
    co_return failure;
}

QCoro::Task<std::optional<qint64>> CallRecorder::stop()
{
    if (!PlatformKind::hasCallRecorder() || !m_channel)
        co_return std::nullopt;
    try {
        const EncodableValue answer = co_await callHost(*m_channel, u"stop"_s);
        // An answer that is no map, or has no number under "ms", counts as no length and is not
        // logged.
        if (const auto* map = answer.get<EncodableMap>()) {
            if (const EncodableValue* ms = map->find(u"ms"); ms && numberOf(*ms))
                co_return qint64(*numberOf(*ms));
        }
        co_return std::nullopt;
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"call_recorder", error);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> CallRecorder::available()
{
    // Only a yes is final. After a no or a failure the next call asks the host again.
    if (m_available)
        co_return true;
    if (!m_channel)
        co_return false;
    try {
        const EncodableValue answer = co_await callHost(*m_channel, u"available"_s);
        const auto* yes = answer.get<bool>();
        m_available = yes && *yes;
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"call_recorder", error);
    }
    co_return m_available;
}

} // namespace velkani
