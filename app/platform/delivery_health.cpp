/*
 * Draws conclusions from one snapshot of measured settings: which channel is muted, what stops a
 * ringing call, whether background delivery works, and what goes into the log. The blocker is a
 * short string that links the parts, as ringBlocker names it, ringAsk finds the texts for it and
 * openRingFix picks the settings page. Fields may be unknown, and an unknown field is never
 * reported as a blocker. The order of the checks is their priority, since the first match is
 * returned.
 */
#include "app/platform/delivery_health.h"

#include "app/desktop/push_service.h"
#include "app/l10n/lang.h"

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Keeps the key in the log with a null, so that unknown can be told from false.
template <typename T> Json orNull(const std::optional<T>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

std::optional<QString> DeliverySnapshot::mutedChannel() const
{
    for (const QString& id :
        { DeliveryHealth::messageChannel(), DeliveryHealth::kRingChannel, DeliveryHealth::kCallsChannel }) {
        // The contains test is needed because QMap::value gives 0 for a missing key, which would
        // make a channel with no reading look muted.
        if (channels.contains(id) && channels.value(id) == 0)
            return id;
    }
    return std::nullopt;
}

std::optional<QString> DeliverySnapshot::ringBlocker() const
{
    // An empty optional is not equal to false, so this holds only for a known no. The fsi and
    // oemOk tests below rely on the same rule, and dndb on its counterpart for true.
    if (notif == false)
        return u"notif"_s;
    // The separate reading wins over the channel map: with ringImp 4 and a map entry of 2 the
    // channel does not block. The map is used only when ringImp is unknown.
    std::optional<int> ring = ringImp;
    if (!ring && channels.contains(DeliveryHealth::kRingChannel))
        ring = channels.value(DeliveryHealth::kRingChannel);
    // Importance 3 blocks and 4 passes; with no reading from either source the check is skipped.
    if (ring && *ring < 4)
        return u"channel"_s;
    if (fsi == false)
        return u"fsi"_s;
    if (oemOk == false)
        return u"oem"_s;
    if (dndb == true)
        return u"dnd"_s;
    return std::nullopt;
}

std::optional<bool> DeliverySnapshot::backgroundOk() const
{
    // The first source that is known decides alone. A wake status at risk gives false even when
    // bar says "available", and login counts only when both others are unknown.
    if (wake)
        return !wake->atRisk();
    if (bar)
        return *bar == u"available";
    if (login)
        return *login == u"enabled";
    return std::nullopt;
}

bool DeliverySnapshot::notificationsOff() const
{
    // The id is built by messageChannel, so the map must be keyed by that same id; a message
    // channel missing from the map does not count as off.
    const QString message = DeliveryHealth::messageChannel();
    return notif == false || (channels.contains(message) && channels.value(message) == 0);
}

Json DeliverySnapshot::toLog() const
{
    // These four keys are written even when unknown. The fields below are added only when they
    // have a value, so a missing key there means unknown.
    Json log = { { "notif", orNull(notif) }, { "muted", orNull(mutedChannel()) }, { "bg", orNull(backgroundOk()) },
        { "fsi", orNull(fsi) } };
    if (ringImp)
        log["ring_imp"] = *ringImp;
    if (!dnd.is_null())
        log["dnd"] = dnd;
    if (dndb)
        log["dndb"] = *dndb;
    if (oem)
        log["oem"] = *oem;
    if (oemOk)
        log["oem_ok"] = *oemOk;
    // Worked out from the other fields at the time of logging, not stored in the snapshot.
    if (const auto blocker = ringBlocker())
        log["ring_blocker"] = *blocker;
    if (bar)
        log["bar"] = *bar;
    if (login)
        log["login"] = *login;
    return log;
}

QString DeliveryHealth::messageChannel()
{
    return PushService::soundChannel(u"velkani_messages"_s);
}

bool DeliveryHealth::openNotificationSettings(const QString&)
{
    return false;
}

bool DeliveryHealth::openRingFix(const QString& blocker)
{
    // Only these three blockers lead to a settings page. Others, "oem" and "dnd" among them, fall
    // through to false, and on this host the page openers return false too.
    if (blocker == u"notif")
        return openNotificationSettings(messageChannel());
    if (blocker == u"channel")
        return openNotificationSettings(kRingChannel);
    if (blocker == u"fsi")
        return openFullScreenIntentSettings();
    return false;
}

std::optional<RingAsk> DeliveryHealth::ringAsk(const QString& blocker, const QString& vendor)
{
    // All three texts are translated here, so the branches below pass plain English strings.
    auto ask = [](const QString& title, const QString& body, const QString& button) {
        return RingAsk { tx(title), tx(body), tx(button) };
    };
    if (blocker == u"notif")
        return ask(u"Turn on notifications for calls"_s,
            u"Notifications are off for Velkani, so an incoming call cannot show on your screen; at most it "
            "rings with nothing to answer from."_s,
            u"Turn on"_s);
    if (blocker == u"channel")
        return ask(u"Let calls pop up on screen"_s,
            u"Velkani’s “Ringing calls” notifications are not allowed to pop on screen, so a call only rings "
            "or vibrates, with nothing to answer from. On the next screen, turn on “Pop on screen”."_s,
            u"Fix it"_s);
    if (blocker == u"fsi")
        return ask(u"Let calls ring on your lock screen"_s,
            u"Android shows an incoming call over the lock screen only when you allow it, and it is off for "
            "Velkani on this phone. Without it, a call on a locked phone just rings and vibrates, with no "
            "screen to answer from."_s,
            u"Allow"_s);
    if (blocker == u"oem")
        return ask(u"Let calls show on your lock screen"_s,
            u"On this phone, Xiaomi’s “Show on Lock screen” or “Display pop-up windows while running in the "
            "background” is off for Velkani, so a call on a locked phone just rings and vibrates, with no "
            "screen to answer from. On the next screen, allow both."_s,
            u"Fix it"_s);
    if (blocker == u"dnd")
        return ask(u"Do Not Disturb is on"_s,
            u"Do Not Disturb is stopping Velkani calls from ringing or showing. To let them through, allow "
            "calls from anyone on the next screen, or turn Do Not Disturb off."_s,
            u"Open settings"_s);
    // ringBlocker does not return this value; a caller passes it for a phone whose switches cannot
    // be read. It is the only branch that looks at the vendor.
    if (blocker == u"oem_check") {
        QString switches = u"showing on the lock screen and pop-up windows"_s;
        if (vendor == u"xiaomi")
            switches = u"“Show on Lock screen” and “Display pop-up windows while running in the background”"_s;
        else if (vendor == u"huawei")
            switches = u"lock-screen notifications and banners"_s;
        // The body is joined before it is translated, so tx receives the whole text with the
        // switches already in it. There are three possible bodies, and a new vendor wording adds
        // another one to translate.
        return ask(u"Check that calls can show on your lock screen"_s,
            u"This phone has its own switches for "_s + switches
                + u". Velkani cannot read them, and when they are off a call on a locked phone just rings and "
                  "vibrates, with no screen to answer from. On the next screen, make sure they are allowed for "
                  "Velkani."_s,
            u"Check"_s);
    }
    return std::nullopt;
}

} // namespace velkani
