/*
 * Runs speech recognition on the host, one run at a time, and puts single questions to it about
 * languages, translation and summaries. start ends the former run, opens a new stream and sends a
 * run number; the host's events come back through onNative, which drops those of other runs and
 * adds the rest to the current stream. A final event, a failed start, the next start or
 * destruction closes the stream. The single questions log their failures and answer a neutral
 * value.
 */
#include "app/platform/transcriber.h"

#include "app/diag/event_log.h"
#include "app/platform/host_call.h"
#include "app/platform/platform_errors.h"
#include "app/util/platform_constants.h"

#include <QPointer>

#include <qcoro/qcorosignal.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodResult;

namespace {

// Reads an optional entry; false when it is present with the wrong kind.
bool readText(const EncodableMap& map, QStringView key, std::optional<QString>& out)
{
    // An absent or null entry is acceptable and leaves `out` untouched, so only a present value of
    // the wrong kind fails.
    const EncodableValue* value = map.find(key);
    if (!value || value->isNull())
        return true;
    const auto* text = value->get<QString>();
    if (!text)
        return false;
    out = *text;
    return true;
}

bool readCount(const EncodableMap& map, QStringView key, std::optional<qint64>& out)
{
    const EncodableValue* value = map.find(key);
    if (!value || value->isNull())
        return true;
    const auto number = numberOf(*value);
    if (!number)
        return false;
    // A fraction is cut: 7.9 becomes 7.
    out = qint64(*number);
    return true;
}

// The event of a host map; "error" when it names no type. None when an
// entry holds a value of the wrong kind (a text that is no text, a count
// that is no number).
std::optional<TranscribeEvent> eventOf(const EncodableMap& map)
{
    TranscribeEvent event;
    std::optional<QString> type;
    // Reading stops at the first bad entry. The half-filled event is then discarded as a whole.
    bool ok = readText(map, u"type", type) && readText(map, u"text", event.text) && readText(map, u"code", event.code)
        && readText(map, u"message", event.message) && readText(map, u"state", event.state)
        && readCount(map, u"bytes", event.bytes) && readCount(map, u"chunk", event.chunk)
        && readCount(map, u"chunks", event.chunks) && readText(map, u"mode", event.mode);
    if (!ok)
        return std::nullopt;
    if (const EncodableValue* fraction = map.find(u"fraction"); fraction && !fraction->isNull()) {
        // An integer is accepted too, so a host may send 1 for 1.0.
        event.fraction = numberOf(*fraction);
        if (!event.fraction)
            return std::nullopt;
    }
    if (type)
        event.type = *type;
    return event;
}

} // namespace

void TranscribeStream::add(const TranscribeEvent& event)
{
    // After closing, events are dropped silently, so listeners never get one after the closed
    // signal.
    if (!m_closed)
        Q_EMIT eventAdded(event);
}

void TranscribeStream::close()
{
    if (m_closed)
        return;
    // Set before the signal, so a slot that calls close or add again finds the stream closed and
    // the signal is sent once.
    m_closed = true;
    Q_EMIT closed();
}

Transcriber::Transcriber(channels::BinaryMessenger& messenger, QObject* parent)
    : QObject(parent), m_channel(messenger, u"velkani/transcriber"_s)
{
}

Transcriber::~Transcriber()
{
    // Only a transcriber that ran touches the host's messenger here: the
    // app makes one at every start, and an unused one may outlive it.
    if (m_handlerBound)
        m_channel.setHandler({});
    // No event of this host reaches the stream any more.
    endCurrent();
}

void Transcriber::bindHandler()
{
    if (m_handlerBound)
        return;
    m_handlerBound = true;
    // The handler captures this object without a guard and relies on the destructor to remove it.
    m_channel.setHandler([this](const channels::MethodCall& call, channels::MethodChannel::ResultCallback reply) {
        onNative(call, std::move(reply));
    });
}

std::shared_ptr<TranscribeStream> Transcriber::start(const QString& path, const QString& locale)
{
    // The host's events of a run come through the handler.
    bindHandler();
    // Listeners of the former run get their closed signal before the new stream exists.
    endCurrent();
    auto stream = std::make_shared<TranscribeStream>();
    // Set before the host is called, so that even an immediate event or failure finds the stream.
    m_current = stream;
    // The same file goes under both "path" and "pcm". Raising m_run here is what makes events
    // still tagged with an earlier number stale in onNative.
    const EncodableMap arguments { { u"path"_s, path }, { u"pcm"_s, path }, { u"locale"_s, locale },
        { u"advanced"_s, true }, { u"run"_s, ++m_run } };
    // The answer may come after the stream or the transcriber is gone. The weak pointer does not
    // prolong the stream's life, and the guarded pointer turns null with the transcriber.
    std::weak_ptr<TranscribeStream> weak = stream;
    QPointer<Transcriber> self = this;
    m_channel.invoke(u"start"_s, arguments, [self, weak](MethodResult result) {
        const auto failed = weak.lock();
        if (result.ok() || !failed)
            return;
        TranscribeEvent event;
        event.code = u"start_fail"_s;
        try {
            throwIfFailed(result);
        } catch (const std::exception& error) {
            event.message = QString::fromUtf8(error.what());
        }
        // The order matters: a closed stream would drop the event that tells why the start failed.
        failed->add(event);
        failed->close();
        // A later start may have put its own stream here already; resetting without this test
        // would cut that run off from its events.
        if (self && self->m_current == failed)
            self->m_current.reset();
    });
    return stream;
}

QCoro::Task<bool> Transcriber::recognise(
    QString path, QString locale, std::function<void(const TranscribeEvent&)> onEvent)
{
    // This reference keeps the stream alive through the wait, also after endCurrent has let go of
    // it.
    const std::shared_ptr<TranscribeStream> stream = start(path, locale);
    const auto ended = std::make_shared<bool>(false);
    // The flag is shared between this slot and the coroutine, and once set it stays set.
    connect(stream.get(), &TranscribeStream::eventAdded, stream.get(), [onEvent, ended](const TranscribeEvent& event) {
        *ended = *ended || event.isFinal();
        onEvent(event);
    });
    // A start that failed at once has closed the stream already. Its closed signal is past, and
    // waiting for it would never end.
    if (!stream->isClosed())
        co_await qCoro(stream.get(), &TranscribeStream::closed);
    // Nothing reaches the caller after the run.
    disconnect(stream.get(), &TranscribeStream::eventAdded, nullptr, nullptr);
    // False when the stream closed without a final event, as when another start replaced this run.
    co_return *ended;
}

void Transcriber::endCurrent()
{
    // m_current is emptied before the closed signal goes out, so a slot that starts a new run from
    // it does not meet the old stream here.
    if (auto previous = std::exchange(m_current, nullptr))
        previous->close();
}

void Transcriber::onNative(const channels::MethodCall& call, channels::MethodChannel::ResultCallback reply)
{
    // A call other than "event", or one without a map, is acknowledged and otherwise ignored.
    const EncodableMap* map = call.arguments.map();
    if (call.method != u"event" || !map) {
        reply(MethodResult::success());
        return;
    }
    const auto event = eventOf(*map);
    if (!event) {
        // The host learns that this event could not be read; it is lost.
        reply(MethodResult::error(u"bad_event"_s));
        return;
    }
    // An event of another run belongs to a stream that has ended already.
    if (const EncodableValue* run = map->find(u"run"); run && !run->isNull()) {
        // With m_run at 5, an event of run 4 is acknowledged but goes nowhere, and so is one whose
        // run is no integer. An event without a run number is taken as belonging to the current
        // run.
        const std::int64_t* number = run->get<std::int64_t>();
        if (!number || *number != m_run) {
            reply(MethodResult::success());
            return;
        }
    }
    // Sent whether or not a stream is open. The value is kept within 0 and 1, so 1.2 is reported
    // as 1.0.
    if (event->type == u"download" && event->fraction)
        Q_EMIT downloadProgress(std::clamp(*event->fraction, 0.0, 1.0));
    if (m_current) {
        // The final event has to be added before endCurrent closes the stream, or it would be
        // dropped.
        m_current->add(*event);
        if (event->isFinal())
            endCurrent();
    }
    reply(MethodResult::success());
}

void Transcriber::cancel()
{
    // Only asks the host to stop. The stream stays open here until a final event, another start or
    // destruction closes it.
    m_channel.invoke(u"cancel"_s, {}, [](MethodResult result) {
        try {
            throwIfFailed(result);
        } catch (const std::exception& error) {
            EventLog::instance().logError(u"transcriber", error);
        }
    });
}

QCoro::Task<bool> Transcriber::available(QString locale)
{
    try {
        EncodableMap arguments { { u"locale"_s, locale } };
        const EncodableValue answer = co_await callHost(m_channel, u"available"_s, std::move(arguments));
        // Null is a plain "no" and is not logged; any other value that is no boolean counts as a
        // failure and is.
        if (answer.isNull())
            co_return false;
        const auto* ready = answer.get<bool>();
        if (!ready)
            throw BadAnswerError();
        co_return *ready;
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"transcriber", error);
    }
    co_return false;
}

namespace {

const QStringList& languageLists()
{
    static const QStringList keys { u"installed"_s, u"supported"_s, u"translate"_s };
    return keys;
}

} // namespace

QCoro::Task<QMap<QString, QStringList>> Transcriber::languages(QString locale)
{
    QMap<QString, QStringList> lists;
    try {
        EncodableMap arguments { { u"locale"_s, locale } };
        const EncodableValue answer = co_await callHost(m_channel, u"languages"_s, std::move(arguments));
        if (answer.isNull())
            co_return lists;
        const EncodableMap* map = answer.map();
        if (!map)
            throw BadAnswerError();
        for (const QString& key : languageLists()) {
            // Creates the entry even when the host sent no such list, so an answered map holds all
            // three keys, some perhaps with empty lists.
            QStringList& texts = lists[key];
            const EncodableValue* entry = map->find(key);
            if (const auto* list = entry ? entry->get<EncodableList>() : nullptr) {
                for (const auto& item : *list)
                    texts.append(textOf(item));
            }
        }
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"transcriber", error);
        // Drops lists read before the failure, so the caller gets an empty map and never a partial
        // one.
        lists.clear();
    }
    co_return lists;
}

QString Transcriber::systemPackageFor(const QString& locale)
{
    // Only the part before the first hyphen counts, in lower case: "de-DE" is looked up as "de".
    const QString language = locale.section(u'-', 0, 0).toLower();
    for (const auto& [code, package] : platform::kSpeechModelPackages) {
        if (code == language)
            return package.toString();
    }
    return {};
}

QCoro::Task<QString> Transcriber::packStatus(QString locale)
{
    // Looked up before `locale` is moved into the call below.
    const QString package = systemPackageFor(locale);
    auto asking = available(std::move(locale));
    const bool ready = co_await std::move(asking);
    if (ready)
        co_return u"installed"_s;
    // Not ready: "settings" when a package is known for the language, "none" when there is none to
    // point to.
    co_return package.isEmpty() ? u"none"_s : u"settings"_s;
}

namespace {

// The text entry `key` of an answer map, when it is a text.
std::optional<QString> textEntry(const EncodableValue& answer, QStringView key)
{
    // An answer that is no map, a missing entry and an entry of another kind all give none,
    // without an exception or a log line.
    const EncodableMap* map = answer.map();
    const EncodableValue* entry = map ? map->find(key) : nullptr;
    const auto* text = entry ? entry->get<QString>() : nullptr;
    if (!text)
        return std::nullopt;
    return *text;
}

} // namespace

QCoro::Task<std::optional<QString>> Transcriber::translate(QString text, QString from, QString to)
{
    // Blank text is answered without asking the host.
    if (text.trimmed().isEmpty())
        co_return std::nullopt;
    try {
        EncodableMap arguments { { u"text"_s, text }, { u"from"_s, from }, { u"to"_s, to } };
        const EncodableValue answer = co_await callHost(m_channel, u"translate"_s, std::move(arguments));
        auto translated = textEntry(answer, u"text");
        // A blank translation counts as none; any other is handed on with its outer spaces kept.
        if (!translated || translated->trimmed().isEmpty())
            co_return std::nullopt;
        co_return translated;
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"transcriber", error);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> Transcriber::summarize(QString text)
{
    try {
        EncodableMap arguments { { u"text"_s, text }, { u"conversation"_s, false } };
        const EncodableValue answer = co_await callHost(m_channel, u"summarize"_s, std::move(arguments));
        const auto summary = textEntry(answer, u"summary");
        // Unlike in translate, the trimmed form is what the caller gets. A missing summary becomes
        // an empty text and ends as none below.
        const QString trimmed = summary ? summary->trimmed() : QString();
        if (trimmed.isEmpty())
            co_return std::nullopt;
        co_return trimmed;
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"transcriber", error);
    }
    co_return std::nullopt;
}

} // namespace velkani
