/*
 * Turns values the caller has already read into the settings screen's wording: optional account
 * fields, counts and switches go in, a finished string comes out. Nothing is remembered between
 * calls, so a caller asks again when an input changes. Sentences built around a number or a list
 * pass their fixed pieces through tx one by one, while sentences returned whole are plain
 * literals.
 */
#include "app/screens/settings/settings_texts.h"

#include "app/l10n/lang.h"

using namespace Qt::StringLiterals;

namespace velkani {

QString selfInitials(const std::optional<QString>& handle)
{
    // An unset handle and one made of spaces both end up as an empty string here, so one test
    // covers them.
    const QString trimmed = handle.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return u"V"_s;
    // A character outside the basic plane is two code units: keep both.
    const qsizetype length = trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 ? 2 : 1;
    return trimmed.left(length).toUpper();
}

std::optional<QString> headerStatus(const std::optional<QString>& status)
{
    const QString trimmed = status.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString shownAccountId(const std::optional<QString>& accountId)
{
    // An id that is present but empty counts as no id.
    return accountId && !accountId->isEmpty() ? *accountId : u"velkani:\u2014"_s;
}

QString accountDoorSubtitle(bool phrasePending)
{
    return phrasePending ? u"Your recovery words are not saved yet"_s
                         : u"Profile picture, :Handle, Aham, recovery, linked devices, relay"_s;
}

QString aboutDoorSubtitle(std::optional<int> readyBuild)
{
    // Presence decides, not the value: with 42 the line reads "Build 42 is ready to install", and
    // a build 0 would be announced too.
    if (!readyBuild)
        return u"Version, updates, diagnostics, support, legal"_s;
    return tx(u"Build "_s) + QString::number(*readyBuild) + tx(u" is ready to install"_s);
}

QString linkedDevicesSubtitle(int listed, int limit)
{
    if (listed > 0)
        return QString::number(listed) + tx(u" of "_s) + QString::number(limit) + tx(u" device slots used"_s);
    return tx(u"Up to "_s) + QString::number(limit) + tx(u" devices \u2014 a linked device shares this identity"_s);
}

QString logOutSubtitle(int rememberedAccounts)
{
    const QString device = tx(u"device"_s);
    // None and one remembered account share this wording; the count is shown from two upwards.
    if (rememberedAccounts <= 1)
        return tx(u"Your chats stay on this "_s) + device
            + tx(u", sealed, until you sign back in \u2014 or add another account"_s);
    return QString::number(rememberedAccounts) + tx(u" accounts on this "_s) + device
        + tx(u" \u00b7 your chats stay here, sealed, until you sign back in"_s);
}

QString presenceSubtitle(bool sharePresence)
{
    return sharePresence ? u"People you have accepted see you online while Velkani is open. Per :Handle: chat \u22ee "
                           u"menu \u2192 Online & last seen."_s
                         : u"Nobody sees you online or your last seen, and you will not see theirs either."_s;
}

QString lastSeenSubtitle(bool sharePresence, bool shareLastSeen)
{
    // Tested first because last seen depends on presence: with presence off, shareLastSeen has no
    // effect on the text.
    if (!sharePresence)
        return u"Off, because nobody sees you online."_s;
    return shareLastSeen ? u"People who see you online also see when you were last here."_s
                         : u"No :Handle learns when you were last here, and you will not see theirs either."_s;
}

QString findabilitySubtitle(const QStringList& numbers)
{
    if (numbers.isEmpty())
        return u"Off \u2014 nobody can find you by number; you can still find others"_s;
    return tx(u"On \u00b7 "_s) + numbers.join(tx(u" and "_s))
        + tx(u" \u2014 we hold a blinded fingerprint, never the number"_s);
}

} // namespace velkani
