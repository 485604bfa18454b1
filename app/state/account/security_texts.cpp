/*
 * Turns relay errors and security notices into text for the user and decides which notices raise
 * an alert. The notice functions read their JSON through a few tolerant helpers, so a missing or
 * wrongly typed field becomes an empty text or "later" instead of a failure. A notice is told
 * apart by its "kind", and the facts special to that kind sit in its "detail" object. Nothing is
 * kept between calls but constant tables.
 */
#include "app/state/account/security_texts.h"

#include "app/net/relay/relay_exception.h"

#include <QHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// Seconds during which needsPerson takes a PIN change or device block for this device's own doing.
constexpr qint64 kOwnPinChangeS = 300;

// An absent key, a value that is no string and a non-object all give an empty text, so callers
// cannot tell them from a field that is really empty.
QString textIn(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? qstr(it->get<std::string>()) : QString();
}

// A time that does not parse counts as absent, which whenSentence then words as "later".
std::optional<QDateTime> timeIn(const Json& object, const char* key)
{
    const QString text = textIn(object, key);
    if (text.isEmpty())
        return std::nullopt;
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

// A notice's "detail", an empty object when absent or of another kind.
Json detailOf(const Json& notice)
{
    const auto it = notice.find("detail");
    return it != notice.end() && it->is_object() ? *it : Json::object();
}

QString whenIn(const Json& object, const char* key)
{
    return whenSentence(timeIn(object, key));
}

} // namespace

// Hours and minutes are padded, day and month are not: five past nine on 7 March 2025 local time
// reads "at 09:05 on 7/3/2025".
QString whenSentence(const std::optional<QDateTime>& time)
{
    if (!time || !time->isValid())
        return u"later"_s;
    const QDateTime local = time->toLocalTime();
    const QDate day = local.date();
    return u"at "_s + local.toString(u"HH:mm"_s) + u" on "_s + QString::number(day.day()) + u'/'
        + QString::number(day.month()) + u'/' + QString::number(day.year());
}

// Tests the error against one refusal type after another and returns at the first match. An empty
// result means the error is none of these, and the caller has to word it.
std::optional<QString> accountControlSentence(const std::exception& error)
{
    if (dynamic_cast<const RelayDeviceBlocked*>(&error))
        return u"This device was blocked from the account from another device."_s;
    if (dynamic_cast<const RelayDeviceAuthRequired*>(&error))
        return u"This device could not prove itself to the relay. Check your connection and try again."_s;
    if (const auto* tooNew = dynamic_cast<const RelayDeviceTooNew*>(&error)) {
        // Rounds up, so the wait is not understated: 3600 s gives 1 and reads "an hour", 3601 s
        // gives 2 and reads "2 hours".
        const qint64 hours = (tooNew->settlesIn + 3599) / 3600;
        const QString start
            = u"This device joined your account less than 72 hours ago, so it cannot do that yet. Use another of your devices, or try here in "_s;
        return hours > 1 ? start + QString::number(hours) + u" hours."_s : start + u"an hour."_s;
    }
    if (dynamic_cast<const RelayPinNoReset*>(&error))
        return u"The PIN reset was cancelled from one of your devices."_s;
    if (const auto* notDue = dynamic_cast<const RelayPinResetNotDue*>(&error))
        return u"Your PIN reset is under way. You can choose a new PIN "_s + whenSentence(notDue->resetDueAt) + u"."_s;
    if (const auto* locked = dynamic_cast<const RelayPinLocked*>(&error))
        return u"Too many wrong PINs. Try again "_s + whenSentence(locked->until)
            + u". Every device of yours has been told."_s;
    if (const auto* wrong = dynamic_cast<const RelayPinWrong*>(&error)) {
        if (wrong->triesLeft == 1)
            return u"That Velkani PIN is not right. 1 try left before it locks."_s;
        // With no tries left, or a negative count, the sentence names no number.
        if (wrong->triesLeft <= 0)
            return u"That Velkani PIN is not right."_s;
        return u"That Velkani PIN is not right. "_s + QString::number(wrong->triesLeft)
            + u" tries left before it locks."_s;
    }
    if (dynamic_cast<const RelayPinRequired*>(&error))
        return u"Enter your Velkani PIN."_s;
    return std::nullopt;
}

QString securityNoticeTitle(const Json& notice)
{
    static const QHash<QString, QString> titles {
        { u"device_added"_s, u"A device was added to your account"_s },
        { u"device_replaced"_s, u"A device was replaced on your account"_s },
        { u"device_removed"_s, u"A device was removed from your account"_s },
        { u"device_blocked"_s, u"A device was blocked from your account"_s },
        { u"pin_wrong"_s, u"Someone tried a wrong Velkani PIN"_s },
        { u"pin_locked"_s, u"Your Velkani PIN is locked after wrong tries"_s },
        { u"pin_set"_s, u"Your Velkani PIN was set"_s },
        { u"pin_changed"_s, u"Your Velkani PIN was changed"_s },
        { u"pin_reset_started"_s, u"Someone started a Velkani PIN reset"_s },
        { u"pin_reset_cancelled"_s, u"The Velkani PIN reset was cancelled"_s },
        { u"pin_reset_done"_s, u"Your Velkani PIN was reset"_s },
        { u"lost_reported"_s, u"A lost-device report was filed"_s },
        { u"lost_cancelled"_s, u"The lost-device report was cancelled"_s },
        { u"pin_recovered"_s, u"Your Velkani PIN was replaced with your passkey"_s },
        { u"pin_recovery_set"_s, u"Your passkey can now replace a forgotten PIN"_s },
        { u"pin_recovery_removed"_s, u"Your passkey no longer replaces a forgotten PIN"_s },
        { u"old_backups_cancelled"_s, u"Backups from before the PIN reset stay closed"_s },
        { u"old_backups_back"_s, u"Your older backups open again"_s },
    };
    // A missing or unknown kind is not in the table and gets the general title.
    return titles.value(textIn(notice, "kind"), u"Your account changed"_s);
}

// Picks the line by kind. `at` is the notice's own time, while deadlines such as "until", "due_at"
// and "erase_at" come from the detail.
QString securityNoticeLine(const Json& notice)
{
    const QString kind = textIn(notice, "kind");
    const Json detail = detailOf(notice);
    const QString at = whenIn(notice, "at");
    if (kind == u"device_added") {
        const QString label = textIn(detail, "label");
        return (label.isEmpty() ? u"A device"_s : label) + u" joined "_s + at + u". If it was not you, tap Not me."_s;
    }
    if (kind == u"pin_wrong")
        return u"Someone holding your 12 words typed a wrong PIN "_s + at
            + u". If it was not you, keep your PIN to yourself and tap Not me on any device you do not know."_s;
    if (kind == u"pin_locked")
        return u"Restoring your account is locked. It can be tried again "_s + whenIn(detail, "until") + u"."_s;
    if (kind == u"pin_reset_started")
        return u"If it was not you, cancel it now: the reset completes "_s + whenIn(detail, "due_at") + u"."_s;
    if (kind == u"lost_reported") {
        // Only the slow lane announces a coming erasure; any other lane, a missing one included,
        // just says when the report was made.
        if (textIn(detail, "lane") == u"slow")
            return u"The reported devices erase "_s + whenIn(detail, "erase_at")
                + u". If you did not report them, cancel it with your PIN."_s;
        return u"Reported "_s + at + u" from one of your devices."_s;
    }
    if (kind == u"device_blocked")
        return u"Every device was signed out "_s + at + u" and the PIN changed. Sign in again with the new PIN."_s;
    if (kind == u"pin_recovered")
        return u"A new phone used your 12 words and your passkey to choose a new PIN "_s + at
            + u". If it was not you, tap Not me on that device in Linked devices."_s;
    if (kind == u"pin_reset_done") {
        const QString line = u"A new PIN was chosen "_s + at + u" after a 7-day reset."_s;
        // Tests the text, not the parsed time: an "old_backups_at" that is present but unreadable
        // still adds the sentence, with "later" as its time.
        if (textIn(detail, "old_backups_at").isEmpty())
            return line;
        return line + u" Backups from before it open again "_s + whenIn(detail, "old_backups_at")
            + u" unless you keep them closed."_s;
    }
    if (kind == u"old_backups_back")
        return u"Backups made before your PIN reset can be restored again: Settings → Back-Up & Storage → Back-up & Restore."_s;
    // Kinds without a line of their own, such as "pin_set", show just their time under the title.
    return at;
}

// Starts from a fixed set of alerting kinds and then takes out what this device or the account's
// owner caused.
bool needsPerson(const Json& notice, const std::optional<QString>& myDeviceId,
    const std::optional<QDateTime>& pinChangeSentAt, const QDateTime& now)
{
    // Kinds left out here, such as "pin_set" or "lost_cancelled", still have a title but raise no
    // alert, and neither does an unknown kind. A new kind that should alert has to be added here
    // as well as to the titles.
    static const QSet<QString> alerting { u"device_added"_s, u"device_replaced"_s, u"pin_wrong"_s, u"pin_locked"_s,
        u"pin_reset_started"_s, u"lost_reported"_s, u"device_blocked"_s, u"pin_changed"_s, u"pin_recovered"_s,
        u"pin_reset_done"_s, u"pin_recovery_removed"_s, u"old_backups_back"_s };
    const QString kind = textIn(notice, "kind");
    if (!alerting.contains(kind))
        return false;
    const Json detail = detailOf(notice);
    // While this device's id is not known, every "device_added" notice alerts, its own joining
    // included.
    if (kind == u"device_added" && myDeviceId && textIn(detail, "device_id") == *myDeviceId)
        return false;
    // A device block is covered too, because it comes with a PIN change. The limit is exclusive:
    // 299 s after sending stays quiet, 300 s alerts. Without a sent time both kinds alert.
    if ((kind == u"pin_changed" || kind == u"device_blocked") && pinChangeSentAt
        && pinChangeSentAt->secsTo(now) < kOwnPinChangeS)
        return false;
    if (kind != u"lost_reported")
        return true;
    // A slow report alerts whoever made it. In another lane only "from" equal to "device" keeps it
    // quiet, so a report with no origin alerts.
    return textIn(detail, "lane") == u"slow" || textIn(detail, "from") != u"device";
}

} // namespace velkani
