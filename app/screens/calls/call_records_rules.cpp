/*
 * Turns stored call recordings into display values: the ones a search keeps, a name, date and
 * length for each, and the entries of its options menu. The functions hold no state of their own.
 * The records export also calls filtered, so changing how it matches changes what is exported.
 */
#include "app/screens/calls/call_records_rules.h"

#include "app/screens/calls/calls_names.h"
#include "app/state/app_state.h"
#include "app/state/calls/calls_family.h"

#include <QDateTime>
#include <QVariantMap>

using namespace Qt::StringLiterals;

namespace velkani {

std::vector<std::pair<QString, Json>> CallRecordsRules::filtered(AppState& state, const QString& search)
{
    std::vector<std::pair<QString, Json>> all = state.calls().recordings().callRecordings();
    const QString query = search.trimmed().toLower();
    // A blank search returns before the filter, so recordings without a handle stay in; any other
    // search drops them. The search "  ANN " becomes "ann" and keeps the handle "Joanna".
    if (query.isEmpty())
        return all;
    std::erase_if(all, [&](const std::pair<QString, Json>& recording) {
        const QString handle = recordingHandle(state, recording.second);
        return handle.isEmpty() || !handle.toLower().contains(query);
    });
    return all;
}

QString CallRecordsRules::whoOf(AppState& state, const Json& entry)
{
    // A missing, non-string or blank label falls through to the handle.
    const auto label = entry.find("label");
    if (label != entry.end() && label->is_string()) {
        const QString trimmed = QString::fromStdString(label->get<std::string>()).trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    const QString handle = recordingHandle(state, entry);
    return handle.isEmpty() ? u"Former :Handle"_s : handle;
}

QString CallRecordsRules::dateText(qint64 tsMs)
{
    return QDateTime::fromMSecsSinceEpoch(tsMs).toString(u"dd/MM/yyyy HH:mm"_s);
}

std::optional<QString> CallRecordsRules::lengthPill(qint64 ms)
{
    if (ms < 1)
        return std::nullopt;
    // Part seconds are dropped and minutes do not roll over into hours: 125900 ms gives 02:05, 999
    // ms gives 00:00 and 6000000 ms gives 100:00.
    const qint64 seconds = ms / 1000;
    return QString::number(seconds / 60).rightJustified(2, u'0') + u':'
        + QString::number(seconds % 60).rightJustified(2, u'0');
}

QVariantList CallRecordsRules::menuItems(const RecordingFacts& facts)
{
    QVariantList items;
    const auto add = [&items](const QString& value, const QString& label, bool danger = false) {
        items.append(QVariantMap { { u"value"_s, value }, { u"label"_s, label }, { u"danger"_s, danger } });
    };
    add(u"rename"_s, u"Rename"_s);
    add(u"notes"_s, facts.hasNotes ? u"Notes"_s : u"Add note"_s);
    // The value is the same under both labels, so the receiver of the choice cannot tell from it
    // whether a transcript exists.
    add(u"transcript"_s, facts.hasTranscript ? u"Transcript"_s : u"Transcribe"_s);
    if (facts.hasTranslation)
        add(u"translation"_s,
            facts.translationLanguage ? u"Transcript ("_s + *facts.translationLanguage + u')' : u"Translation"_s);
    if (facts.hasTranscript)
        add(u"tr_rename"_s, u"Rename transcript"_s);
    add(u"summary"_s, u"Summary"_s);
    if (!facts.recordOnly)
        add(u"share"_s, u"Share"_s);
    if (facts.hasTranscript)
        add(u"tr_delete"_s, u"Delete transcript"_s, true);
    add(u"delete"_s, u"Delete"_s, true);
    return items;
}

} // namespace velkani
