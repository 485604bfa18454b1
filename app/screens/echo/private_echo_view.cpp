/*
 * Derives tree nodes and post counts from a group conversation, without keeping anything between
 * calls. Both results skip system notices but treat deleted messages differently: a node stays,
 * marked as removed, so that its replies keep their place, while the counts leave it out. A node
 * also needs a wire id, which the counts do not ask for, so the two totals can differ.
 */
#include "app/screens/echo/private_echo_view.h"

#include "app/state/social/private_echo_family.h"

#include <QDateTime>

namespace velkani {

namespace {

qint64 amplifiesOf(const Message& message)
{
    // Reactions are keyed by account and hold one value each, so counting the values counts
    // accounts, and one account adds at most 1.
    return std::ranges::count(message.reactionsBy(), PrivateEchoFamily::kAmplify);
}

} // namespace

QString privateConductorOf(const Group& group)
{
    return group.admins().isEmpty() ? group.createdBy() : group.admins().front();
}

std::vector<ThreadNode> privateThreadNodes(
    const Conversation& conversation, const QString& ownId, const QString& ownTag)
{
    const std::optional<Group>& group = conversation.group();
    if (!group)
        return {};
    const QString conductor = privateConductorOf(*group);
    // The empty id is ruled out first, so a user without an account does not pass as an admin.
    const bool ownAdmin = !ownId.isEmpty() && group->isAdmin(ownId);
    std::vector<ThreadNode> nodes;
    for (const Message& message : conversation.messages()) {
        if (!message.wireId() || message.system())
            continue;
        ThreadNode node;
        node.id = *message.wireId();
        node.parent = message.parentWire();
        // The tag in the message wins. The user's own tag fills in just for their own messages,
        // and others without a tag get an empty one.
        node.tag = message.echoTag().value_or(message.mine() ? ownTag : QString());
        node.mine = message.mine();
        // Every admin sees the mark on their own posts; others see it only
        // on the Conductor's.
        node.conductor = message.mine() ? ownAdmin : message.senderId() == conductor;
        node.body = message.text();
        node.time = QDateTime::fromMSecsSinceEpoch(message.t());
        node.amp = amplifiesOf(message);
        node.amplifiedByMe = !ownId.isEmpty() && message.reactionsBy().value(ownId) == PrivateEchoFamily::kAmplify;
        node.removed = message.deleted();
        nodes.push_back(std::move(node));
    }
    return nodes;
}

PrivateEchoStats privateEchoStats(const Conversation& conversation, qint64 nowMs)
{
    // One day in milliseconds. The comparison below is strict: with now at 100,000,000 the limit
    // is 13,600,000, so a post at exactly that time is left out and one at 13,600,001 counts.
    const qint64 limit = nowMs - 86'400'000;
    PrivateEchoStats stats;
    for (const Message& message : conversation.messages()) {
        if (message.system() || message.deleted())
            continue;
        stats.amplifies += amplifiesOf(message);
        if (message.parentWire())
            ++stats.reverbs;
        else
            ++stats.resonances;
        if (message.t() > limit)
            ++stats.lastDay;
    }
    return stats;
}

} // namespace velkani
