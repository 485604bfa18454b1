/*
 * Reads and edits the in-memory map of call notes, and consults the recording index to decide
 * which notes belong to a recording. The list queries all start from callNotes(), which copies the
 * map's entries and sorts them, so they share one order and a later edit doesn't disturb a list
 * already handed out. An edit changes the map first, then hands the whole map to persist(), and
 * only then notifies, so whoever is notified reads the new state.
 */
#include "app/state/calls/call_notes.h"

#include "app/data/secure_store.h"
#include "app/data/velkani_storage.h"
#include "app/state/calls/call_indexes.h"
#include "app/state/calls/calls_hooks.h"
#include "app/state/common/state_log.h"
#include "app/state/common/state_saves.h"
#include "app/util/clock.h"

#include <QRandomGenerator>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

QString storedTitle(const QString& title)
{
    const QString trimmed = title.trimmed();
    return trimmed.isEmpty() ? u"Call note"_s : trimmed;
}

std::map<QString, Json>& notes()
{
    return VelkaniStorage::instance().callNotes;
}

// A missing field and a field of another type both read as empty text, so an empty result means
// "no link" and must not be matched against another empty one.
std::string noteText(const Json& entry, const char* field)
{
    const auto found = entry.find(field);
    return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

qint64 noteTs(const Json& note)
{
    const auto found = note.find("ts");
    return found != note.end() && found->is_number_integer() ? found->get<qint64>() : 0;
}

// Whether the note belongs to a recording that is still in the index.
bool belongsToARecording(const Json& note)
{
    const std::string rec = noteText(note, "rec");
    const std::string call = noteText(note, "call");
    const auto& recordings = VelkaniStorage::instance().recordingIndex;
    if (!rec.empty() && recordings.contains(qstr(rec)))
        return true;
    // Without the empty check, a note with no call would match any recording that carries no call
    // either.
    return !call.empty() && std::any_of(recordings.begin(), recordings.end(), [&](const auto& recording) {
        return recording.second.is_object() && noteText(recording.second, "call") == call;
    });
}

} // namespace

CallNotes::Listed CallNotes::callNotes() const
{
    Listed out;
    for (const auto& [key, note] : notes()) {
        if (note.is_object())
            out.emplace_back(key, note);
    }
    // The sort is stable, so notes with an equal "ts" keep the order of their keys in the map.
    std::stable_sort(
        out.begin(), out.end(), [](const auto& a, const auto& b) { return noteTs(a.second) > noteTs(b.second); });
    return out;
}

std::optional<QString> CallNotes::noteForCall(const QString& callKey) const
{
    for (const auto& [key, note] : callNotes()) {
        if (noteText(note, "call") == callKey.toStdString())
            return key;
    }
    return std::nullopt;
}

CallNotes::Listed CallNotes::notesForRecording(const QString& recKey) const
{
    const auto& recordings = VelkaniStorage::instance().recordingIndex;
    const auto recording = recordings.find(recKey);
    // An unknown recording leaves this empty, and then only the notes' own "rec" can match.
    const std::string call
        = recording != recordings.end() && recording->second.is_object() ? noteText(recording->second, "call") : "";
    Listed out;
    // The loop runs over a fresh copy, so moving items out of it leaves the stored notes
    // untouched.
    for (auto& listed : callNotes()) {
        const Json& note = listed.second;
        if (noteText(note, "rec") == recKey.toStdString() || (!call.empty() && noteText(note, "call") == call))
            out.push_back(std::move(listed));
    }
    return out;
}

CallNotes::Listed CallNotes::orphanCallNotes() const
{
    Listed out;
    for (auto& listed : callNotes()) {
        if (!belongsToARecording(listed.second))
            out.push_back(std::move(listed));
    }
    return out;
}

std::optional<Json> CallNotes::note(const QString& id) const
{
    const auto found = notes().find(id);
    return found == notes().end() ? std::nullopt : std::optional<Json>(found->second);
}

QString CallNotes::addCallNote(
    const QString& body, const std::optional<QString>& call, const std::optional<QString>& rec, const QString& title)
{
    const Clock& clock = Clock::instance();
    // The random part keeps two notes added at the same clock reading apart; an equal key would
    // overwrite the first note.
    const QString key = u"note_%1_%2"_s.arg(clock.sinceEpoch().count()).arg(QRandomGenerator::global()->generate());
    Json note { { "title", storedTitle(title) }, { "body", body }, { "ts", clock.nowMs() } };
    // Links are written only when given: CallRecordings::linkNotes() fills in "rec" only where the
    // field is absent, so an empty placeholder would keep the note from being linked.
    if (call)
        note["call"] = *call;
    if (rec)
        note["rec"] = *rec;
    notes()[key] = std::move(note);
    persist();
    logState(u"call", u"note_added", Json::object());
    m_hooks.notify();
    return key;
}

void CallNotes::updateCallNote(const QString& id, const QString& body, const QString& title)
{
    const auto found = notes().find(id);
    if (found == notes().end() || !found->second.is_object())
        return;
    found->second["title"] = storedTitle(title);
    found->second["body"] = body;
    persist();
    m_hooks.notify();
}

void CallNotes::deleteCallNote(const QString& id)
{
    notes().erase(id);
    persist();
    logState(u"call", u"note_deleted", Json::object());
    m_hooks.notify();
}

void CallNotes::persist()
{
    // The text is built here, before the save is started, and the save isn't waited for.
    saveDetached(m_hooks.settings->saveCallNotes(indexText(notes())));
}

} // namespace velkani
