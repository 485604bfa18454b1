#pragma once

// The reply trees of an Echo: one node per post, the direct replies of each
// post oldest first, and the count of everything below a post. The trees end
// on any input: a node whose parent chain comes back to itself counts as a
// top-level post, and every walk visits a node once.

#include "app/models/public_echo_records.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace velkani {

// A post's video clip and its poster picture.
struct EchoClip {
    QString url;
    QString poster;

    bool operator==(const EchoClip&) const = default;
};

struct ThreadNode {
    QString id;
    std::optional<QString> parent; // none for a Resonance
    QString tag; // the author's wave-mark text, may be empty
    bool mine = false;
    bool conductor = false;
    QString body; // Markdown
    QDateTime time;
    qint64 amp = 0;
    bool amplifiedByMe = false;
    bool removed = false;
    QString title; // empty when none
    QStringList pictures;
    std::optional<EchoClip> clip;
    std::optional<QString> badge;
    std::optional<QString> avatar;
    EchoPost source;
};

// From a parent id to its direct replies, oldest first.
using ThreadChildren = std::map<QString, std::vector<ThreadNode>>;

// Per node, in order: whether its parent chain loops (it then counts as a
// top-level post).
std::vector<bool> threadLooping(const std::vector<ThreadNode>& nodes);
ThreadChildren threadChildren(const std::vector<ThreadNode>& nodes);
// Nodes below `id` at any depth, each counted once.
qsizetype threadDescendants(const ThreadChildren& children, const QString& id);
// The top-level posts in node order: no parent, or a looping chain.
std::vector<ThreadNode> threadRoots(const std::vector<ThreadNode>& nodes);

// One row of a thread's flat list.
struct ThreadRow {
    const ThreadNode* node;
    int depth;
};

// The replies below `rootId` in reading order, each oldest first, skipping
// the subtrees of `collapsed` ids; the root's replies have depth 0.
std::vector<ThreadRow> threadRows(
    const ThreadChildren& children, const QString& rootId, const std::vector<QString>& collapsed);

} // namespace velkani
