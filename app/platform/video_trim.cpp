/*
 * Asks the host for a cut video or still pictures over one method channel and turns the answer
 * into Qt values. Both methods take the same path: pack the arguments, await callHost(), accept
 * null as an ordinary empty result, and throw BadAnswerError for a value of the wrong type. That
 * throw and any other std::exception meet in one catch, which logs under "video_trim" and leaves
 * an empty result.
 */
#include "app/platform/video_trim.h"

#include "app/diag/event_log.h"
#include "app/platform/host_call.h"
#include "app/platform/platform_errors.h"

using namespace Qt::StringLiterals;

namespace velkani {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

VideoTrim::VideoTrim(channels::BinaryMessenger& messenger) : m_channel(messenger, u"velkani/video"_s)
{
}

// The path is taken by value, so the coroutine owns its copy while it waits for the host.
QCoro::Task<std::optional<QString>> VideoTrim::trim(QString path, qint64 startMs, qint64 endMs)
{
    try {
        EncodableMap arguments { { u"path"_s, path }, { u"startMs"_s, std::int64_t(startMs) },
            { u"endMs"_s, std::int64_t(endMs) } };
        const EncodableValue answer = co_await callHost(m_channel, u"trim"_s, std::move(arguments));
        if (answer.isNull())
            co_return std::nullopt;
        const auto* made = answer.get<QString>();
        if (!made)
            throw BadAnswerError();
        co_return *made;
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"video_trim", error);
    }
    // Reached only after a logged failure; a null answer has already returned above, without a log
    // entry.
    co_return std::nullopt;
}

QCoro::Task<QStringList> VideoTrim::frames(QString path, int count)
{
    QStringList paths;
    try {
        EncodableMap arguments { { u"path"_s, path }, { u"count"_s, count } };
        const EncodableValue answer = co_await callHost(m_channel, u"frames"_s, std::move(arguments));
        if (answer.isNull())
            co_return paths;
        const auto* list = answer.get<EncodableList>();
        if (!list)
            throw BadAnswerError();
        for (const auto& item : *list)
            paths.append(textOf(item));
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"video_trim", error);
        // Drops paths gathered before the failure, so the caller never takes a partial list for a
        // full one.
        paths.clear();
    }
    co_return paths;
}

} // namespace velkani
