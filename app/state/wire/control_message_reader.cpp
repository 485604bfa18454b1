/*
 * Turns a received "ctl" object into typed access for the handlers. readControl first checks the
 * shape, then applies the rules for particular ops, and only then hands out a ReceivedControl,
 * whose getters read a member of the wrong type as absent.
 */
#include "app/state/wire/control_message_reader.h"

#include "app/models/json_read.h"

namespace velkani {
namespace {

constexpr qsizetype kMaxStoryEmojiUnits = 8;

bool admitted(const ReceivedControl& control, const ControlParties& parties)
{
    const QString op = control.op();
    // While the own account id is unknown, this op is refused.
    if (op == u"pres_sync")
        return parties.ownAccountId && parties.sender == *parties.ownAccountId;
    if (op == u"rekey") {
        if (!control.text("dev"))
            return false;
        // Without "sdev" the control is meant for any device. Once the member is present it must
        // be a text equal to the own device id, so a wrong type or an unknown own id refuses it.
        if (!control.members().contains("sdev"))
            return true;
        const auto sdev = control.text("sdev");
        return sdev && parties.ownDeviceId && *sdev == *parties.ownDeviceId;
    }
    if (op == u"story_react") {
        const auto emoji = control.text("emoji");
        // The size counts UTF-16 units: three emoji of two units joined by two joiners make 8 and
        // pass, four joined by three make 11 and fail.
        return control.target() && emoji && !emoji->isEmpty() && emoji->size() <= kMaxStoryEmojiUnits;
    }
    // An op without a rule here passes, so handlers must expect unknown ones.
    return true;
}

} // namespace

QString ReceivedControl::op() const
{
    return text("op").value_or(QString());
}

bool ReceivedControl::flag(const char* key) const
{
    return jsonread::isTrue(jsonread::member(m_members, key));
}

std::optional<QString> ReceivedControl::text(const char* key) const
{
    return jsonread::text(jsonread::member(m_members, key));
}

std::optional<qint64> ReceivedControl::number(const char* key) const
{
    return jsonread::number(jsonread::member(m_members, key));
}

QStringList ReceivedControl::texts(const char* key) const
{
    QStringList out;
    const Json* list = jsonread::member(m_members, key);
    if (!list || !list->is_array())
        return out;
    for (const Json& item : *list) {
        if (auto value = jsonread::text(&item); value && !value->isEmpty())
            out.append(*value);
    }
    return out;
}

QStringList ReceivedControl::capabilities() const
{
    // Only absence gives the default; a "caps" that is no list yields an empty list.
    if (!m_members.contains("caps"))
        return { QStringLiteral("sealed") };
    return texts("caps");
}

std::optional<ReceivedControl> readControl(const Json& ctl, const ControlParties& parties)
{
    if (!ctl.is_object() || !jsonread::text(jsonread::member(ctl, "op")))
        return std::nullopt;
    ReceivedControl control(ctl);
    if (!admitted(control, parties))
        return std::nullopt;
    return control;
}

} // namespace velkani
