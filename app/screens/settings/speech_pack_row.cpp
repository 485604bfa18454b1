/*
 * Keeps one line of text in step with the speech model of the transcript language. The constructor
 * and later rebuilds compare the language in effect with m_readFor and start a read only when they
 * differ; a tap runs the prompts first and then reads again regardless. Both ways go through
 * readFor, which resets the line before the host is asked, and the answer comes back later in a
 * coroutine that may outlive the row.
 */
#include "app/screens/settings/speech_pack_row.h"

#include "app/diag/event_log.h"
#include "app/kit/sheets/notice_slot.h"
#include "app/l10n/lang.h"
#include "app/screens/calls/speech_pack.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/calls/call_transcripts.h"
#include "app/state/calls/calls_family.h"

#include <QQuickItem>

using namespace Qt::StringLiterals;

namespace velkani {

SpeechPackRowController::SpeechPackRowController(QObject* parent) : QObject(parent)
{
    rebuild();
}

QString SpeechPackRowController::subtitleFor(const std::optional<QString>& status, const QString& name)
{
    if (!status)
        return tx(u"Checking…"_s);
    if (*status == u"installed")
        return name + tx(u" is on this "_s) + deviceNoun() + tx(u" · transcripts work offline"_s);
    if (*status == u"download")
        return name + tx(u": tap to download it once (from "_s) + speechVendor() + u")"_s;
    if (*status == u"downloading")
        return name + tx(u" is downloading…"_s);
    if (*status == u"settings")
        return name + tx(u": added in the system's own settings · tap for where"_s);
    return tx(u"No on-device engine for "_s) + name + tx(u" here"_s);
}

QString SpeechPackRowController::subtitle() const
{
    // Without a tag the name is looked up for an empty string, but m_status is unset then too, so
    // the line is "Checking…" and the name goes unused.
    return subtitleFor(m_status, SpeechPack::languageName(m_readFor.value_or(QString())));
}

void SpeechPackRowController::rebuild()
{
    AppState* state = AppScope::maybeOf(this, &SpeechPackRowController::rebuild);
    if (!state)
        return;
    const QString tag = SpeechPack::languageOf(*state);
    // Without this test every rebuild would drop a known status and ask the host again, even for
    // an unchanged language.
    if (m_readFor != tag)
        readFor(tag);
}

void SpeechPackRowController::readFor(const QString& tag)
{
    // The tag is set before the read starts because the read compares against it, and the old
    // status goes before the signal so it is never shown under the new language's name.
    m_readFor = tag;
    m_status.reset();
    Q_EMIT changed();
    read(tag);
}

// The tag is taken by value: a reference could dangle once the coroutine is suspended.
QCoro::Task<> SpeechPackRowController::read(QString tag)
{
    const QPointer<SpeechPackRowController> self = this;
    try {
        AppState* state = AppScope::instance().state();
        if (!state)
            co_return;
        auto asking = state->calls().transcripts().speechPackStatus(tag);
        const QString status = co_await std::move(asking);
        // The language may have changed while the host answered.
        if (!self || m_readFor != tag)
            co_return;
        m_status = status;
        Q_EMIT changed();
    } catch (const std::exception& error) {
        // A failed read leaves m_status untouched, so a row still checking stays that way until
        // another read succeeds.
        EventLog::instance().logError(u"speech_pack_status", error);
    }
}

void SpeechPackRowController::tap(QQuickItem* context)
{
    runPrompts(context);
}

QCoro::Task<> SpeechPackRowController::runPrompts(QPointer<QQuickItem> context)
{
    const QPointer<SpeechPackRowController> self = this;
    try {
        AppState* state = AppScope::instance().state();
        if (!state)
            co_return;
        auto ensuring = ensureSpeechPack(context, state);
        const bool ready = co_await std::move(ensuring);
        if (!self)
            co_return;
        // Fetched again, since the state may have gone or been replaced while the prompts were
        // open.
        state = AppScope::instance().state();
        if (!state)
            co_return;
        const QString tag = SpeechPack::languageOf(*state);
        if (ready && context)
            showVelkaniSnack(context,
                NoticeArgs { SpeechPack::languageName(tag) + u" is ready — transcripts are made on this "_s
                        + deviceNoun() + u", offline."_s,
                    u"success"_s });
        // Calls readFor directly because rebuild would skip the read when the tag is unchanged,
        // and the prompts may just have altered its status.
        readFor(tag);
    } catch (const std::exception& error) {
        EventLog::instance().logError(u"speech_pack_row", error);
    }
}

} // namespace velkani
