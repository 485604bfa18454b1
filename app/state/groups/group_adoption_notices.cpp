// The notices an adopted version leaves in the group's chat, one per visible
// change, by the operation that made it.

#include "app/social/echo/echo_topics.h"
#include "app/state/groups/group_adoption.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// The items of `items` that are not in `others` and not `except`, in order.
QStringList without(const QStringList& items, const QStringList& others, const QString& except = QString())
{
    QStringList out;
    for (const QString& item : items) {
        // The last test drops repeats within the list itself: [A, B, C, C] without [A, B] gives
        // just [C], so a member listed twice gets one notice.
        if (!others.contains(item) && item != except && !out.contains(item))
            out.append(item);
    }
    return out;
}

} // namespace

// The operation picks the wording, and the difference between the two groups supplies the names.
// Called from update after the new state is in place; leaving or being removed oneself gets its
// notice elsewhere.
QStringList GroupAdoption::notices(const Group& before, const Group& after, const Incoming& in) const
{
    const QString who = label(in.actor);
    const bool echo = after.echo().has_value();
    const QString& op = in.op;
    // The two lambdas serve both the named operations and the fallback at the end, so the wording
    // stays the same.
    const auto renamed = [&] { return who + u" renamed the group to \u201C"_s + after.name() + u"\u201D"_s; };
    const auto described = [&] {
        return who
            + (after.description().isEmpty() ? u" removed the group description"_s
                                             : u" updated the group description"_s);
    };
    QStringList out;
    if (op == u"rename") {
        out.append(renamed());
    } else if (op == u"add") {
        // One line for each newcomer: from {A, B} to {A, B, C, D} gives a line for C and one for
        // D. In an echo the newcomer is the subject and the actor is not named.
        for (const QString& m : without(after.members(), before.members()))
            out.append(echo ? label(m) + u" attuned"_s : who + u" added "_s + label(m));
    } else if (op == u"echo_key") {
        out.append(u"The Conductor rotated the Acoustic Key \u2014 older links no longer work"_s);
    } else if (op == u"echo_topics") {
        const QStringList topics = echo ? after.echo()->topics() : QStringList();
        out.append(u"The Conductor set the topics: "_s + EchoTopics::labels(topics));
    } else if (op == u"remove") {
        for (const QString& m : without(before.members(), after.members()))
            out.append(who + u" removed "_s + label(m));
    } else if (op == u"leave") {
        out.append(who + (echo ? u" faded"_s : u" left"_s));
        // A leave can hand the admin role to a remaining member, so each new admin is announced
        // too, with its own wording when it is the user.
        for (const QString& m : without(after.admins(), before.admins(), in.actor))
            out.append(m == m_sources.ownAccountId() ? u"You are now an admin"_s : label(m) + u" is now an admin"_s);
    } else if (op == u"promote") {
        for (const QString& m : without(after.admins(), before.admins(), in.actor))
            out.append(who + u" made "_s + label(m) + u" an admin"_s);
    } else if (op == u"demote") {
        for (const QString& m : without(before.admins(), after.admins()))
            out.append(who + u" removed "_s + label(m) + u" as admin"_s);
    } else if (op == u"desc") {
        out.append(described());
    } else if (op == u"dissolve") {
        // Since ended is never taken back, a repeated dissolve leaves no second line.
        if (!before.ended())
            out.append(who + u" ended the group"_s);
    } else if (op == u"avatar") {
        out.append(who + u" changed the group photo"_s);
    } else if (op == u"pin") {
        // A pin version that ends with fewer pins, such as 1 after 2, leaves no notice; an equal
        // or greater count does.
        if (after.pins().size() >= before.pins().size())
            out.append(who + u" pinned a message"_s);
    } else if (op == u"unpin") {
        out.append(who + u" unpinned a message"_s);
    } else if (op == u"polls") {
        // Flags that did not change leave no line.
        if (after.flags() != before.flags())
            out.append(who
                + (after.pollsAdminsOnly() ? u" limited polls to admins"_s
                                           : u" allowed every member to create polls"_s));
    } else if (after.name() != before.name()) {
        // Reached by operations not named above, including an empty one. The first difference
        // found decides: name, then description, then a general line. If both changed, only the
        // rename is told.
        out.append(renamed());
    } else if (after.description() != before.description()) {
        out.append(described());
    } else {
        out.append(u"Group updated"_s);
    }
    return out;
}

} // namespace velkani
