/*
 * Asks the host for the clipboard's file and has it copy or open files, all over one channel. The
 * three actions build their argument map and share call, which reduces the host's answer to a
 * bool; clipboardFile reads a map instead. Caught exceptions end in the log and in false or no
 * file, so a caller cannot tell a refusal from a failure.
 */
#include "app/platform/file_bridge.h"

#include "app/diag/event_log.h"
#include "app/platform/host_call.h"
#include "app/platform/platform_errors.h"

using namespace Qt::StringLiterals;

namespace velkani {

using channels::EncodableMap;
using channels::EncodableValue;

namespace {

// Files failures name only the method and the kind of error.
void logFailure(const QString& method, const std::exception& error)
{
    EventLog::instance().log(u"files", u"fail", Json { { "m", method }, { "err", EventLog::errorType(error) } });
}

} // namespace

FileBridge::FileBridge(channels::BinaryMessenger& messenger) : m_channel(messenger, u"velkani/files"_s)
{
}

QCoro::Task<std::optional<ClipboardFile>> FileBridge::clipboardFile()
{
    try {
        const EncodableValue answer = co_await callHost(m_channel, u"clipboardFile"_s);
        const EncodableMap* map = answer.map();
        if (!map) {
            // A null answer means there is no file and is not logged. Any other answer that is not
            // a map is an error.
            if (!answer.isNull())
                throw BadAnswerError();
            co_return std::nullopt;
        }
        const EncodableValue* path = map->find(u"path");
        const QString pathText = path ? path->toString() : QString();
        // The path is the one required field; a missing type or name is passed on as an empty
        // string.
        if (pathText.isEmpty())
            co_return std::nullopt;
        auto text = [map](QStringView key) {
            const EncodableValue* value = map->find(key);
            return value ? value->toString() : QString();
        };
        co_return ClipboardFile { text(u"mime"), text(u"name"), pathText };
    } catch (const std::exception& error) {
        logFailure(u"clipboardFile"_s, error);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> FileBridge::copyFile(
    QString path, QString mime, std::optional<QByteArray> rgba, std::optional<int> width, std::optional<int> height)
{
    EncodableMap arguments { { u"path"_s, path }, { u"mime"_s, mime } };
    // Optional values are sent only when given, so the host sees a missing key and not a null.
    if (rgba)
        arguments.set(u"rgba"_s, *rgba);
    if (width)
        arguments.set(u"w"_s, *width);
    if (height)
        arguments.set(u"h"_s, *height);
    co_return co_await call(u"copyFile"_s, std::move(arguments));
}

QCoro::Task<bool> FileBridge::open(QString path, QString mime)
{
    // Same arguments as openWith; only the method name tells the host which of the two is wanted.
    EncodableMap arguments { { u"path"_s, path }, { u"mime"_s, mime } };
    co_return co_await call(u"open"_s, std::move(arguments));
}

QCoro::Task<bool> FileBridge::openWith(QString path, QString mime)
{
    EncodableMap arguments { { u"path"_s, path }, { u"mime"_s, mime } };
    co_return co_await call(u"openWith"_s, std::move(arguments));
}

QCoro::Task<bool> FileBridge::call(QString method, EncodableMap arguments)
{
    try {
        // The name is copied and not moved, because the catch below still needs it for the log.
        const EncodableValue answer = co_await callHost(m_channel, method, std::move(arguments));
        // A null counts as a quiet no, while an answer of another type than bool is an error.
        if (answer.isNull())
            co_return false;
        const auto* done = answer.get<bool>();
        if (!done)
            throw BadAnswerError();
        co_return *done;
    } catch (const std::exception& error) {
        logFailure(method, error);
    }
    co_return false;
}

} // namespace velkani
