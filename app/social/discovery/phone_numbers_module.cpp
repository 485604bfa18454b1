/*
 * Answers phone number questions with libphonenumber and hands the four functions out as one
 * static table through a C entry point. Results travel as a bool plus an output string, so no
 * library type crosses the boundary.
 */
#include "app/social/discovery/phone_numbers_module.h"

#include <phonenumbers/phonenumberutil.h>

#include <optional>
#include <set>

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

std::optional<PhoneNumber> parsed(const std::string& text, const std::string& region)
{
    PhoneNumber number;
    if (PhoneNumberUtil::GetInstance()->Parse(text, region, &number) != PhoneNumberUtil::NO_PARSING_ERROR)
        return std::nullopt;
    return number;
}

bool e164(const std::string& text, const std::string& region, std::string& out)
{
    try {
        const std::optional<PhoneNumber> number = parsed(text, region);
        const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
        // Parsing accepts text that merely has the shape of a number; this check also holds it
        // against the region's numbering plan.
        if (!number || !util.IsValidNumber(*number))
            return false;
        util.Format(*number, PhoneNumberUtil::E164, &out);
        return true;
    } catch (...) {
        return false;
    }
}

bool regionOf(const std::string& number, std::string& out)
{
    // "ZZ" is the library's unknown region: with no default country to fall back on, a national
    // number such as "030 123456" does not parse, while one with "+" and a calling code does.
    const std::optional<PhoneNumber> phone = parsed(number, "ZZ");
    if (!phone)
        return false;
    PhoneNumberUtil::GetInstance()->GetRegionCodeForNumber(*phone, &out);
    return !out.empty() && out != "ZZ";
}

bool isKnownRegion(const std::string& region)
{
    std::set<std::string> regions;
    PhoneNumberUtil::GetInstance()->GetSupportedRegions(&regions);
    return regions.contains(region);
}

bool international(const std::string& number, std::string& out)
{
    const std::optional<PhoneNumber> phone = parsed(number, "ZZ");
    if (!phone)
        return false;
    PhoneNumberUtil::GetInstance()->Format(*phone, PhoneNumberUtil::INTERNATIONAL, &out);
    return true;
}

// The order must follow the struct's fields: regionOf and international share one signature, so
// swapping them would still compile.
constexpr velkani::PhoneNumbersTable kTable { &e164, &regionOf, &isKnownRegion, &international };

} // namespace

extern "C" __attribute__((visibility("default"))) const velkani::PhoneNumbersTable* velkani_phone_numbers()
{
    return &kTable;
}
