/*
 * Turns the relay's JSON about devices and security notices into the texts and buttons the user
 * reads. A time, label or device id that is missing or of the wrong type becomes none or a
 * fallback word, so one bad field costs only its own piece of text. The notice helpers share one
 * lookup of the nested detail object, and the times pass through one parser and one formatter.
 * Nothing is kept between calls.
 */
#include "account_texts.h"

#include "app/l10n/lang.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace velkani {

namespace {

// An absent or non-object detail becomes an empty object, so callers can search the result without
// testing it first. They keep it in a local because the iterators they take point into it.
Json detailOf(const Json& notice)
{
    const auto found = notice.find("detail");
    return found != notice.end() && found->is_object() ? *found : Json::object();
}

} // namespace

std::optional<QDateTime> relayTime(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(QString::fromStdString(value.get<std::string>()), Qt::ISODateWithMs);
    // QDateTime reports unreadable text as an invalid value, not as an error, so it is turned into
    // none here.
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QString _when(const std::optional<QDateTime>& time)
{
    if (!time)
        return {};
    // At UTC+1, 2024-03-05T14:07:00Z reads "5/3/2024 15:07".
    return time->toLocalTime().toString(u"d/M/yyyy HH:mm"_s);
}

QString deviceTimes(const Json& device)
{
    QStringList parts;
    // Absent and unreadable both become none, so that part is left out and the separator appears
    // only between two real parts.
    const auto field = [&device](const char* key) {
        const auto found = device.find(key);
        return found == device.end() ? std::nullopt : relayTime(*found);
    };
    if (const std::optional<QDateTime> added = field("added_at"))
        parts.append(tx(u"Joined "_s) + _when(added));
    if (const std::optional<QDateTime> seen = field("last_seen_at"))
        parts.append(tx(u"last seen "_s) + _when(seen));
    return parts.join(u" \u00b7 "_s);
}

std::optional<QString> noticeDeviceId(const Json& notice)
{
    const Json detail = detailOf(notice);
    const auto id = detail.find("device_id");
    if (id == detail.end() || !id->is_string())
        return std::nullopt;
    return QString::fromStdString(id->get<std::string>());
}

QString noticeDeviceLabel(const Json& notice)
{
    const Json detail = detailOf(notice);
    const auto label = detail.find("label");
    if (label != detail.end() && label->is_string() && !label->get<std::string>().empty())
        return QString::fromStdString(label->get<std::string>());
    return tx(u"that device"_s);
}

QList<AlertButton> alertButtons(const Json& notice, bool oldBackupsHeld)
{
    const std::string kind = notice.value("kind", "");
    const bool plainOk
        = kind == "device_blocked" || kind == "pin_changed" || kind == "pin_locked" || kind == "old_backups_back";
    QList<AlertButton> buttons { { u"dismiss"_s, plainOk ? tx(u"OK"_s) : tx(u"It was me"_s), false } };
    // "Not me" needs a device id to act on; a device notice without one matches no later branch
    // and keeps only the dismiss button. The oldBackupsHeld case has to stand before the general
    // pin_reset_done one: with it true the second button is "keep_closed", with it false
    // "devices".
    if ((kind == "device_added" || kind == "device_replaced") && noticeDeviceId(notice))
        buttons.append({ u"not_me"_s, tx(u"Not me"_s), true });
    else if (kind == "pin_reset_started")
        buttons.append({ u"cancel_reset"_s, tx(u"Cancel the reset"_s), false });
    else if (kind == "lost_reported")
        buttons.append({ u"cancel_report"_s, tx(u"Cancel the report"_s), false });
    else if (kind == "pin_reset_done" && oldBackupsHeld)
        buttons.append({ u"keep_closed"_s, tx(u"Keep old backups closed"_s), false });
    else if (kind == "pin_reset_done" || kind == "pin_recovered")
        buttons.append({ u"devices"_s, tx(u"Not me"_s), true });
    return buttons;
}

QString lostReportNotice(const std::optional<int>& reported, const QString& lane)
{
    // None means the report failed, while 0 is a report that succeeded with no other device to
    // reach, so the two must stay apart.
    if (!reported)
        return tx(u"Could not reach the relay. Nothing was reported; try again when you are online."_s);
    const int n = *reported;
    if (n == 0)
        return tx(u"Reported. No other device is signed in to this account right now."_s);
    if (lane == u"slow") {
        if (n == 1)
            return tx(u"Reported. This device joined your account recently, so 1 device is cut off now and erases "
                      u"itself in 48 hours unless the report is cancelled."_s);
        return tx(u"Reported. This device joined your account recently, so %1 devices are cut off now and erase "
                  u"themselves in 48 hours unless the report is cancelled."_s)
            .arg(n);
    }
    if (n == 1)
        return tx(u"Reported. 1 device erases itself as soon as it hears of it."_s);
    return tx(u"Reported. %1 devices erase themselves as soon as they hear of it."_s).arg(n);
}

} // namespace velkani
