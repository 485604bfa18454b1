/*
 * Turns a flat list of posts into reply trees and walks them without recursion. Loop detection
 * comes first: both the child map and the root list rely on it, so a looping node becomes a root
 * and is left out of the children. The counting and row walks then work on the child map alone,
 * each with its own set of visited ids as a second guard against repeats.
 */
#include "app/screens/echo/echo_thread_tree.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace velkani {

// Follows each node's parents until the chain ends or repeats an id. With a under b, b under a and
// c under a, all three are marked: c is not part of the loop, but its chain runs a, b, a and so
// has no top. A parent id that has no node ends the chain without marking it.
std::vector<bool> threadLooping(const std::vector<ThreadNode>& nodes)
{
    // The last node of an id is the one a parent names, as a later copy
    // replaces an earlier one in the service's list.
    QHash<QString, size_t> byId;
    for (size_t i = 0; i < nodes.size(); ++i)
        byId.insert(nodes[i].id, i);
    std::vector<bool> looping(nodes.size(), false);
    for (size_t i = 0; i < nodes.size(); ++i) {
        QSet<QString> seen { nodes[i].id };
        const ThreadNode* at = &nodes[i];
        while (at->parent) {
            if (seen.contains(*at->parent)) {
                looping[i] = true;
                break;
            }
            const auto found = byId.constFind(*at->parent);
            if (found == byId.constEnd())
                break;
            seen.insert(*at->parent);
            at = &nodes[*found];
        }
    }
    return looping;
}

ThreadChildren threadChildren(const std::vector<ThreadNode>& nodes)
{
    const std::vector<bool> looping = threadLooping(nodes);
    ThreadChildren children;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].parent && !looping[i])
            children[*nodes[i].parent].push_back(nodes[i]);
    // The sort is stable, so replies with equal times keep their order in the node list and do not
    // swap between rebuilds.
    for (auto& [parent, list] : children)
        std::ranges::stable_sort(list, [](const ThreadNode& a, const ThreadNode& b) { return a.time < b.time; });
    return children;
}

qsizetype threadDescendants(const ThreadChildren& children, const QString& id)
{
    qsizetype count = 0;
    // Starting with the post's own id keeps it out of its own count. For r with replies a and b,
    // and c below a, the result is 3.
    QSet<QString> seen { id };
    std::vector<QString> stack { id };
    while (!stack.empty()) {
        const QString at = std::move(stack.back());
        stack.pop_back();
        const auto found = children.find(at);
        if (found == children.end())
            continue;
        for (const ThreadNode& child : found->second) {
            if (seen.contains(child.id))
                continue;
            seen.insert(child.id);
            ++count;
            stack.push_back(child.id);
        }
    }
    return count;
}

std::vector<ThreadNode> threadRoots(const std::vector<ThreadNode>& nodes)
{
    const std::vector<bool> looping = threadLooping(nodes);
    std::vector<ThreadNode> roots;
    for (size_t i = 0; i < nodes.size(); ++i)
        if (!nodes[i].parent || looping[i])
            roots.push_back(nodes[i]);
    return roots;
}

// The rows point into the child map, so the map must outlive them and stay unchanged while they
// are in use. A collapsed post keeps its own row and loses just what is below it; a collapsed root
// gives no rows at all.
std::vector<ThreadRow> threadRows(
    const ThreadChildren& children, const QString& rootId, const std::vector<QString>& collapsed)
{
    std::vector<ThreadRow> rows;
    QSet<QString> seen { rootId };
    // Depth first, oldest reply first on every level; the stack holds the
    // next children to visit in reverse.
    std::vector<ThreadRow> stack;
    const auto push = [&](const QString& id, int depth) {
        const auto found = children.find(id);
        if (found == children.end())
            return;
        // The stack gives back the last item first, so pushing newest to oldest makes the oldest
        // come out first. For r with replies a then b, and c below a, the rows are a at depth 0, c
        // at 1, b at 0.
        for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
            stack.push_back(ThreadRow { &*it, depth });
    };
    if (std::ranges::find(collapsed, rootId) == collapsed.end())
        push(rootId, 0);
    while (!stack.empty()) {
        const ThreadRow row = stack.back();
        stack.pop_back();
        if (seen.contains(row.node->id))
            continue;
        seen.insert(row.node->id);
        rows.push_back(row);
        if (std::ranges::find(collapsed, row.node->id) == collapsed.end())
            push(row.node->id, row.depth + 1);
    }
    return rows;
}

} // namespace velkani
