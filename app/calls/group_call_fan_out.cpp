/*
 * Turns one signal into the deliveries it needs and sends nothing itself. The planner tests the
 * narrow cases first: a signal with an addressee, then an invite, then the closing leaves, then
 * the other mesh kinds; the first match returns. Two of the cases split the members by a set of
 * names through a shared helper, the others give at most one delivery.
 */
#include "app/calls/group_call_fan_out.h"

#include "app/calls/call_signal_fields.h"

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

bool isMeshKind(const QString& kind)
{
    return kind == u"join" || kind == u"offer" || kind == u"answer" || kind == u"ice" || kind == u"leave";
}

// Two deliveries: the members in `set` get `in`, the others `out`; a
// delivery without recipients is left out.
std::vector<GroupCallFan> splitByMembership(
    const QStringList& members, const QSet<QString>& set, GroupCallFan in, GroupCallFan out)
{
    for (const QString& member : members)
        (set.contains(member) ? in : out).recipients.append(member);
    std::vector<GroupCallFan> fans;
    // Those outside the set come first, so the ring end of a closing leave precedes its plain
    // copy.
    for (GroupCallFan* fan : { &out, &in }) {
        if (!fan->recipients.isEmpty())
            fans.push_back(std::move(*fan));
    }
    return fans;
}

} // namespace

QString GroupCallFan::toString() const
{
    QString text = u"GroupCallFan("_s + u'[' + recipients.join(u", "_s) + u']' + u", "_s + wake;
    if (ring)
        text += u", ring"_s;
    if (ringEnd)
        text += u", ring_end"_s;
    return text + u')';
}

std::vector<GroupCallFan> planGroupCallFanOut(const Json& signal, const QSet<QString>& everSeen,
    const QStringList& members, const QSet<QString>& inCall, const std::optional<QString>& wake)
{
    const QString kind = signal_fields::textAt(signal, "kind").value_or(QString());
    const QString asked = wake.value_or(u"none"_s);
    if (const std::optional<QString> to = signal_fields::textAt(signal, "to")) {
        if (!members.contains(*to))
            return {};
        // A mesh kind overrides the requested class: an "ice" without a wake still goes out as
        // "call", an "mk_off" without one as "none".
        return { GroupCallFan { { *to }, isMeshKind(kind) ? u"call"_s : asked } };
    }
    if (kind == u"invite")
        return { GroupCallFan { members, asked, true } };
    const bool end = signal_fields::flagAt(signal, "end");
    // Must come before the general mesh case, which would also match a leave.
    if (kind == u"leave" && end && signal_fields::flagAt(signal, "ringing"))
        return splitByMembership(
            members, everSeen, GroupCallFan { {}, u"none"_s }, GroupCallFan { {}, u"call"_s, false, true });
    if (kind == u"leave" && end)
        return { GroupCallFan { members, u"none"_s } };
    if (isMeshKind(kind))
        return splitByMembership(members, inCall, GroupCallFan { {}, u"call"_s }, GroupCallFan { {}, u"none"_s });
    return { GroupCallFan { members, asked } };
}

} // namespace velkani
