/*
 * Builds one line of text from a JSON reading of the battery. Entries that are missing or of the
 * wrong kind are left out, except the thermal state, which is written in any case. A level of
 * 80.9, charging true and tempC 31.26 give "80% · charging · thermal: n/a · 31.3 °C".
 */
#include "app/platform/power_info.h"

#include "app/l10n/lang.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace velkani {

QString PowerInfo::summary(const std::optional<Json>& reading)
{
    if (!reading || !reading->is_object())
        return tx(u"Not available on this device"_s);
    const Json& map = *reading;
    QStringList parts;
    if (const auto level = map.find("level"); level != map.end() && level->is_number()) {
        // The fraction is cut, not rounded. A level of -1 is left out by the test below.
        const qint64 percent = qint64(level->get<double>());
        if (percent >= 0)
            parts.append(QString::number(percent) + u'%');
    }
    // Only a JSON true counts; the number 1 or the text "true" does not.
    if (const auto charging = map.find("charging"); charging != map.end() && *charging == true)
        parts.append(u"charging"_s);
    if (const auto saver = map.find("saver"); saver != map.end() && *saver == true)
        parts.append(u"OS power saver on"_s);
    const auto thermal = map.find("thermal");
    QString thermalText = u"n/a"_s;
    // A text is shown without quotes, any other value in its JSON form.
    if (thermal != map.end() && !thermal->is_null())
        thermalText = thermal->is_string() ? qstr(thermal->get<std::string>()) : qstr(thermal->dump());
    parts.append(u"thermal: "_s + thermalText);
    if (const auto temp = map.find("tempC"); temp != map.end() && temp->is_number())
        parts.append(QString::number(temp->get<double>(), 'f', 1) + u" °C"_s);
    return parts.join(u" · "_s);
}

} // namespace velkani
