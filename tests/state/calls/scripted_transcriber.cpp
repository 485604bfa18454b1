/*
 * Plays the host by routing every incoming call through one handler, which records the method,
 * answers it and, for "start" and "cancel", sends events back over the same channel. The run value
 * taken from the latest "start" is kept and stamped on later events by send(). Answers for held
 * locales wait in a queue until releaseHeld().
 */
#include "tests/state/calls/scripted_transcriber.h"

#include <QFileInfo>
#include <QTimer>

#include <utility>

using namespace Qt::StringLiterals;

namespace velkani::test {

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodCall;
using channels::MethodResult;

namespace {

// Gives an empty string when the arguments are no map, the key is missing or the value is not a
// string.
QString textArgument(const MethodCall& call, QStringView key)
{
    const EncodableMap* map = call.arguments.map();
    const EncodableValue* value = map ? map->find(key) : nullptr;
    const QString* text = value ? value->get<QString>() : nullptr;
    return text ? *text : QString();
}

} // namespace

ScriptedTranscriber::ScriptedTranscriber(channels::BinaryMessenger& hostEnd)
    : m_channel(hostEnd, u"velkani/transcriber"_s)
{
    m_channel.setHandler([this](const MethodCall& call, channels::MethodChannel::ResultCallback reply) {
        calls.append(call.method);
        if (call.method == u"available"_s) {
            const QString locale = textArgument(call, u"locale");
            askedLocales.append(locale);
            // Only the part before the first "-" counts, in lower case: "en-US" is looked up as
            // "en". The answer is fixed now, even if it is held back.
            const MethodResult answer = MethodResult::success(languages.contains(locale.section(u'-', 0, 0).toLower()));
            if (heldLocales.contains(locale))
                m_held.push_back([reply, answer] { reply(answer); });
            else
                reply(answer);
        } else if (call.method == u"languages"_s && languageLists) {
            reply(MethodResult::success(*languageLists));
        } else if (call.method == u"start"_s) {
            startedPath = textArgument(call, u"path");
            startedLocale = textArgument(call, u"locale");
            fileWasThere = QFileInfo::exists(startedPath);
            const EncodableValue* run = call.arguments.map()->find(u"run");
            m_run = run ? *run : EncodableValue();
            reply(MethodResult::success(true));
            // After the answer, as the host's worker reports.
            QTimer::singleShot(0, &m_context, [this, events = script] {
                for (const EncodableMap& event : events)
                    send(event);
            });
        } else if (call.method == u"cancel"_s) {
            reply(MethodResult::success(true));
            send(EncodableMap { { u"type"_s, u"cancelled"_s } });
        } else if (call.method == u"translate"_s && translation) {
            reply(MethodResult::success(EncodableMap { { u"text"_s, *translation } }));
        } else {
            // Also reached by "languages" and "translate" while their answers are unset.
            reply(MethodResult::notImplemented());
        }
    });
}

ScriptedTranscriber::~ScriptedTranscriber()
{
    // The handler captures this object, so it is removed first.
    m_channel.setHandler({});
}

void ScriptedTranscriber::releaseHeld()
{
    // The queue is emptied before the answers run, so a request held meanwhile joins a new queue
    // and not the one being walked.
    for (const auto& answer : std::exchange(m_held, {}))
        answer();
}

void ScriptedTranscriber::send(EncodableMap event)
{
    if (!m_run.isNull())
        event.set(u"run"_s, m_run);
    m_channel.invoke(u"event"_s, event, {});
}

} // namespace velkani::test
