#pragma once

// Call notes: short titled texts linked to a call (its call id, or "g:",
// the group id, ":" and the group call id) or to a recording, kept as one
// map in the secure settings store under "velkani.call_notes". Main thread
// only.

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
    explicit CallNotes(const CallsHooks& hooks) : m_hooks(hooks) { }

    // Every note as key and map, newest first by "ts".
    std::vector<std::pair<QString, Json>> callNotes() const;
    // The newest note taken in that call, if any.
    std::optional<QString> noteForCall(const QString& callKey) const;
    std::optional<Json> note(const QString& id) const;

    // Stores a new note and returns its key; a blank title is stored as
    // "Call note" and the body as typed.
    QString addCallNote(const QString& body, const std::optional<QString>& call, const std::optional<QString>& rec,
        const QString& title);
    // An unknown id changes nothing.
    void updateCallNote(const QString& id, const QString& body, const QString& title);
    void deleteCallNote(const QString& id);

private:
    void persist();

    const CallsHooks& m_hooks;
};

} // namespace velkani
