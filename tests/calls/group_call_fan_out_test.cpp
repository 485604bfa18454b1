// The fan-out plan of group call signals against a table written from its
// rules, and the text form of a delivery.

#include "app/calls/group_call_fan_out.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace velkani {
namespace {

// Joins the deliveries with spaces in plan order, so a comparison covers their order as well as
// their content. An empty plan gives an empty string.
std::string text(const std::vector<GroupCallFan>& fans)
{
    QStringList parts;
    for (const GroupCallFan& fan : fans)
        parts.append(fan.toString());
    return parts.join(u" "_s).toStdString();
}

// Each row gives one signal and the exact deliveries expected for it. A signal with "to" goes to
// that member alone, or to nobody if it is not in the group; the others are split by who is in the
// call or has been seen in it.
TEST(GroupCallFanOut, every_kind_reaches_the_members_its_rule_names)
{
    // The expected lists follow the order of this list, since the sets below have no fixed order
    // of their own.
    const QStringList members { u"m1"_s, u"m2"_s, u"m3"_s };
    const QSet<QString> everSeen { u"m1"_s };
    // The three members differ on purpose: m1 is in the call and was seen before, m2 is only in
    // the call, and m3 is neither. A rule that used the wrong set would name other members.
    const QSet<QString> inCall { u"m1"_s, u"m2"_s };
    const struct {
        const char* name;
        Json signal;
        // Invites and recording signals take their wake from here. Offers, ice and joins wake with
        // "call" even when it is empty, and mute and camera states wake nobody.
        std::optional<QString> wake;
        // Set per row because one row needs all three members seen: then nobody is left to get
        // "ring_end", and that delivery is left out instead of being planned with no members.
        QSet<QString> everSeen;
        const char* plan;
    } cases[] = {
        { "an_offer_to_a_member", { { "kind", "offer" }, { "to", "m2" } }, std::nullopt, everSeen,
            "GroupCallFan([m2], call)" },
        { "ice_to_a_member_who_is_not_in_the_call", { { "kind", "ice" }, { "to", "m3" } }, std::nullopt, everSeen,
            "GroupCallFan([m3], call)" },
        { "a_camera_state_to_a_member", { { "kind", "gcam" }, { "to", "m2" }, { "off", true } }, std::nullopt, everSeen,
            "GroupCallFan([m2], none)" },
        { "a_request_to_a_member_with_a_wake", { { "kind", "grec_req" }, { "to", "m2" } }, u"call"_s, everSeen,
            "GroupCallFan([m2], call)" },
        { "anything_to_a_non_member", { { "kind", "offer" }, { "to", "stranger" } }, std::nullopt, everSeen, "" },
        { "an_invite", { { "kind", "invite" } }, u"call"_s, everSeen, "GroupCallFan([m1, m2, m3], call, ring)" },
        { "an_invite_without_a_wake", { { "kind", "invite" } }, std::nullopt, everSeen,
            "GroupCallFan([m1, m2, m3], none, ring)" },
        { "the_last_leave_while_ringing", { { "kind", "leave" }, { "end", true }, { "ringing", true } }, std::nullopt,
            everSeen, "GroupCallFan([m2, m3], call, ring_end) GroupCallFan([m1], none)" },
        { "the_last_leave_while_ringing_when_all_were_in",
            { { "kind", "leave" }, { "end", true }, { "ringing", true } }, std::nullopt,
            QSet<QString> { u"m1"_s, u"m2"_s, u"m3"_s }, "GroupCallFan([m1, m2, m3], none)" },
        { "the_last_leave_later", { { "kind", "leave" }, { "end", true } }, std::nullopt, everSeen,
            "GroupCallFan([m1, m2, m3], none)" },
        { "a_leave_with_others_in_the_call", { { "kind", "leave" } }, std::nullopt, everSeen,
            "GroupCallFan([m3], none) GroupCallFan([m1, m2], call)" },
        { "a_join", { { "kind", "join" } }, std::nullopt, everSeen,
            "GroupCallFan([m3], none) GroupCallFan([m1, m2], call)" },
        { "an_answer_without_to", { { "kind", "answer" } }, std::nullopt, everSeen,
            "GroupCallFan([m3], none) GroupCallFan([m1, m2], call)" },
        { "a_mute_state", { { "kind", "gmute" }, { "on", true } }, std::nullopt, everSeen,
            "GroupCallFan([m1, m2, m3], none)" },
        { "a_recording_state_with_a_wake", { { "kind", "grec_on" } }, u"call"_s, everSeen,
            "GroupCallFan([m1, m2, m3], call)" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text(planGroupCallFanOut(row.signal, row.everSeen, members, inCall, row.wake)), row.plan);
    }
    // An unknown call: the mesh kinds wake nobody.
    EXPECT_EQ(text(planGroupCallFanOut({ { "kind", "join" } }, {}, members, {}, std::nullopt)),
        "GroupCallFan([m1, m2, m3], none)");
}

} // namespace
} // namespace velkani
