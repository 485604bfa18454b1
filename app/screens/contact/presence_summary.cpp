/*
 * Combines two general settings with two bits kept per contact into the values, enabled flags and
 * texts of the presence rows. PresenceChoice::of holds the rules and touches no state; the two
 * free functions read the inputs and differ in what they pass as the online bit.
 */
#include "app/screens/contact/presence_summary.h"

#include "app/state/app_state.h"
#include "app/state/contacts/contacts_family.h"

using namespace Qt::StringLiterals;

namespace velkani {

PresenceChoice PresenceChoice::of(bool shareOnline, bool shareLastSeen, bool onlineHidden, bool lastSeenHidden)
{
    // Last seen depends on this. With both settings on and only lastSeenHidden set, the online row
    // is on, and the last seen row is off but still enabled.
    const bool onlineShown = shareOnline && !onlineHidden;
    PresenceChoice c;
    c.onlineValue = onlineShown;
    c.onlineEnabled = shareOnline;
    c.onlineSubtitle = !shareOnline ? u"Off for everyone in Settings → Privacy."_s
        : onlineShown               ? u"They see you online while you have Velkani open."_s
                                    : u"They never see you online."_s;
    c.lastSeenValue = onlineShown && shareLastSeen && !lastSeenHidden;
    c.lastSeenEnabled = onlineShown && shareLastSeen;
    // The online case comes first, so with both settings off this row names the online status as
    // its reason.
    c.lastSeenSubtitle = !onlineShown ? u"Hidden, because they cannot see you online."_s
        : !shareLastSeen              ? u"Off for everyone in Settings → Privacy."_s
        : c.lastSeenValue             ? u"They see when you were last here."_s
                                      : u"They never learn when you were last here."_s;
    c.summary = !onlineShown               ? u"Hidden from this :Handle"_s
        : shareLastSeen && !lastSeenHidden ? u"Online and last seen shown"_s
                                           : u"Online shown · last seen hidden"_s;
    return c;
}

PresenceChoice presenceChoice(const AppState& state, const QString& accountId)
{
    const PrivacySettings& privacy = state.settings().privacy;
    // The raw bit goes in here, so the sheet's switch shows what is stored for the contact.
    return PresenceChoice::of(privacy.presShare, privacy.lastSeenShare, state.contacts().presenceHidden(accountId),
        state.contacts().lastSeenHidden(accountId));
}

QString presenceSummary(const AppState& state, const QString& accountId)
{
    // Nothing is shared with a blocked account or a pending request either,
    // whatever the bits say.
    const PrivacySettings& privacy = state.settings().privacy;
    return PresenceChoice::of(privacy.presShare, privacy.lastSeenShare, !state.contacts().sharesOnlineWith(accountId),
        state.contacts().lastSeenHidden(accountId))
        .summary;
}

} // namespace velkani
