/*
 * Builds the rows of the transcript language choice, each with a note on whether the device can
 * transcribe it, and stores the chosen tag. The constructor asks the transcriber for its language
 * lists; when they arrive they become two lower-case sets and a signal follows. Rows are put
 * together anew on each call from those sets and the stored tag, so before the answer they are
 * complete except for their statuses.
 */
#include "app/screens/settings/transcript_language_sheet.h"

#include "app/diag/event_log.h"
#include "app/l10n/lang.h"
#include "app/state/app_scope.h"
#include "app/state/app_state.h"
#include "app/state/calls/call_transcripts.h"
#include "app/state/calls/calls_family.h"
#include "app/state/calls/transcript_languages.h"

#include <QPointer>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// The tags in lower case, each with its language part too: "en-us" makes
// every English row match.
QSet<QString> lowerSet(const QStringList& tags)
{
    QSet<QString> set;
    for (const QString& tag : tags) {
        set.insert(tag.toLower());
        set.insert(tag.section(u'-', 0, 0).toLower());
    }
    return set;
}

bool holds(const QSet<QString>& set, const QString& tag)
{
    // The tag must already be in lower case, like the set. A set made from "en-US" holds "en-us"
    // and "en", so "en-gb" matches through its language part.
    return set.contains(tag) || set.contains(tag.section(u'-', 0, 0));
}

} // namespace

TranscriptLanguageController::TranscriptLanguageController(QObject* parent) : QObject(parent)
{
    readLists();
}

QString TranscriptLanguageController::statusOf(
    const QString& tag, const QSet<QString>& ready, const QSet<QString>& available)
{
    const QString lower = tag.toLower();
    // Ready is tested first, so a language found in both sets is not described as a download.
    if (holds(ready, lower))
        return tx(u"ready"_s);
    if (holds(available, lower))
        return tx(u"downloads on first use"_s);
    // An empty set means that no list has come or that it named nothing, so the status stays blank
    // instead of calling the language missing.
    if (available.isEmpty())
        return {};
    return tx(u"not on this "_s) + tx(u"device"_s);
}

void TranscriptLanguageController::setLists(const QMap<QString, QStringList>& lists)
{
    m_ready = lowerSet(lists.value(u"installed"_s));
    // Being listed under either key is enough to count as available, and a key absent from the map
    // adds nothing.
    m_available = lowerSet(lists.value(u"supported"_s) + lists.value(u"translate"_s));
    Q_EMIT changed();
}

QVariantList TranscriptLanguageController::rows() const
{
    const AppState* state = AppScope::instance().state();
    const QString stored = state ? state->calls().transcripts().transcriptLang() : QString();
    const QString device = TranscriptLanguages::deviceLocaleTag();
    // The first row carries an empty tag for following the device, and it is the selected one
    // whenever no tag is stored or there is no state.
    QVariantList rows { QVariantMap {
        { u"tag"_s, QString() },
        { u"label"_s,
            tx(u"Your "_s) + tx(u"device"_s) + tx(u"'s language ("_s) + TranscriptLanguages::languageName(device)
                + u")"_s },
        { u"status"_s, QString() },
        { u"selected"_s, stored.isEmpty() },
    } };
    // Selection compares whole tags, ignoring case, unlike the looser status match: a stored
    // "en-us" selects "en-US" but not "en-GB".
    for (const QString& tag : TranscriptLanguages::offeredTags()) {
        rows.append(QVariantMap {
            { u"tag"_s, tag },
            { u"label"_s, tx(TranscriptLanguages::languageName(tag)) },
            { u"status"_s, statusOf(tag, m_ready, m_available) },
            { u"selected"_s, !stored.isEmpty() && tag.compare(stored, Qt::CaseInsensitive) == 0 },
        });
    }
    return rows;
}

void TranscriptLanguageController::choose(const QString& tag)
{
    if (AppState* state = AppScope::instance().state())
        state->calls().transcripts().setTranscriptLang(tag);
}

QCoro::Task<> TranscriptLanguageController::readLists()
{
    const QPointer<TranscriptLanguageController> self = this;
    try {
        AppState* state = AppScope::instance().state();
        if (!state)
            co_return;
        auto reading
            = state->calls().transcripts().transcriberLanguages(state->calls().transcripts().transcribeLocale());
        const QMap<QString, QStringList> lists = co_await std::move(reading);
        if (self)
            setLists(lists);
    } catch (const std::exception& error) {
        // After a failure the sets stay as they were, so the rows remain usable, with blank
        // statuses if no lists ever came.
        EventLog::instance().logError(u"transcript_languages", error);
    }
}

} // namespace velkani
