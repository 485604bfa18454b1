#include "app/social/discovery/phone_numbers.h"

#include "app/diag/event_log.h"
#include "app/social/discovery/phone_numbers_module.h"
#include "app/util/beside_app_library.h"

#include <QCoreApplication>

#include <mutex>

namespace velkani::phone_numbers {

namespace {

const PhoneNumbersTable* load()
{
    QString error;
    const auto* table = loadModuleTable<PhoneNumbersTable>(
        kPhoneNumbersModuleFileName, kPhoneNumbersModuleEnv, kPhoneNumbersEntry, error);
    if (!table) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [error] {
            EventLog::instance().log(u"discovery", u"phone_numbers_missing", Json { { "error", error.toStdString() } });
        });
    }
    return table;
}

// The module's table, loaded once; null when it could not be.
const PhoneNumbersTable* table()
{
    static std::once_flag once;
    static const PhoneNumbersTable* loaded = nullptr;
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

std::optional<QString> answer(bool found, const std::string& out)
{
    return found ? std::optional<QString>(QString::fromStdString(out)) : std::nullopt;
}

} // namespace

std::optional<QString> e164(const QString& text, const QString& region)
{
    const PhoneNumbersTable* module = table();
    std::string out;
    return answer(module && module->e164(text.toStdString(), region.toUpper().toStdString(), out), out);
}

std::optional<QString> regionOf(const QString& number)
{
    const PhoneNumbersTable* module = table();
    std::string out;
    return answer(module && module->regionOf(number.toStdString(), out), out);
}

bool isKnownRegion(const QString& region)
{
    const PhoneNumbersTable* module = table();
    return module && module->isKnownRegion(region.toStdString());
}

std::optional<QString> international(const QString& number)
{
    const PhoneNumbersTable* module = table();
    std::string out;
    return answer(module && module->international(number.toStdString(), out), out);
}

} // namespace velkani::phone_numbers
