#pragma once

// Who an ":handle" mention can name in a chat: the chat's peer or the
// group's members whose handle is known, and the map the composer uses to
// turn typed handles back into accounts. Reads only.

#include "app/models/conversation.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>

namespace velkani {

struct MentionCandidate {
    QString account;
    QString handle;
    bool operator==(const MentionCandidate&) const = default;
};

class MentionCandidates {
public:
    // What the state knows of handles: learned ones by account, and mine.
    struct Known {
        const std::map<QString, QString>& handles;
        std::optional<QString> myAccount;
        std::optional<QString> myHandle;
    };

    // The chat's accounts (not mine) whose lower-case handle starts with the
    // lower-cased prefix, each once, by lower-case handle.
    static QList<MentionCandidate> candidates(
        const Conversation& conversation, const QString& prefix, const Known& known);
    // Lower-case handle to account for the chat's accounts but mine, then
    // my own handle to my account when both are known.
    static std::map<QString, QString> handleToAccount(const Conversation& conversation, const Known& known);
};

} // namespace velkani
