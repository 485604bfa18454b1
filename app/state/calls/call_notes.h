#pragma once

// Call notes: short titled texts written during or after a call, tied to
// the call by its call key (the call id, or "g:", the group id, ":" and the
// group call id) and to a recording by its key, either given when the note
// is written or set when a recording of its call is sealed. Kept as one
// map, the call notes index (VelkaniStorage::callNotes), saved whole to the
// secure settings store under "velkani.call_notes" after every change.
// Main thread only.

#include "app/util/json.h"

#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace velkani {

struct CallsHooks;

class CallNotes {
public:
    using Listed = std::vector<std::pair<QString, Json>>;

    explicit CallNotes(const CallsHooks& hooks) : m_hooks(hooks) { }

    // Every note as key and map, newest first by "ts" (none counts as 0).
    Listed callNotes() const;
    // The newest note taken in that call, if any.
    std::optional<QString> noteForCall(const QString& callKey) const;
    // The notes of the recording and of its call, newest first.
    Listed notesForRecording(const QString& recKey) const;
    // The notes that belong to no recording in the recording index, newest
    // first; a note of a call belongs to every recording of that call.
    Listed orphanCallNotes() const;
    std::optional<Json> note(const QString& id) const;

    // Stores a new note and returns its key ("note_", the time in
    // microseconds, "_" and a random number); a blank title is stored as
    // "Call note" and the body as typed.
    QString addCallNote(const QString& body, const std::optional<QString>& call, const std::optional<QString>& rec,
        const QString& title);
    // An unknown id changes nothing; "ts", "call" and "rec" stay.
    void updateCallNote(const QString& id, const QString& body, const QString& title);
    // Saves and logs also when the id is unknown.
    void deleteCallNote(const QString& id);

private:
    void persist();

    const CallsHooks& m_hooks;
};

} // namespace velkani
