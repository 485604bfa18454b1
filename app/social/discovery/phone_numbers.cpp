/*
 * Forwards each question to the module's function table, turning Qt strings into UTF-8 std::string
 * on the way in and the filled output back on the way out. A null table gives the same result as a
 * refused number: none, or false.
 */
#include "app/social/discovery/phone_numbers.h"

#include "app/diag/event_log.h"
#include "app/social/discovery/phone_numbers_module.h"
#include "app/util/beside_app_library.h"
#include "app/util/main_thread.h"

namespace velkani::phone_numbers {

namespace {

// The module's table; null when it could not be loaded, the failure logged
// once.
const PhoneNumbersTable* table()
{
    return moduleTableOnce<
        PhoneNumbersTable>(kPhoneNumbersModuleFileName, kPhoneNumbersModuleEnv, kPhoneNumbersEntry, [](QString error) {
        // The text is captured by value because the logging may run after this callback has
        // returned.
        onMainThread([error] {
            EventLog::instance().log(u"discovery", u"phone_numbers_missing", Json { { "error", error.toStdString() } });
        });
    });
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
    // answer takes out by reference, so it reads what the module call has filled in; passed by
    // value it could be copied before that call, as argument order is unspecified.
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
    // The region goes on as given, unlike in e164: "DE" can match, "de" can not.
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
