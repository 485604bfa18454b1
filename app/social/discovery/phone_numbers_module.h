#pragma once

// The entry of the phone numbers module (libvelkani_phone_numbers.so): the
// phone number library's answers in plain strings, so that the app library
// links neither that library nor protobuf and Abseil under it. Both sides
// are built together, so the table's layout is theirs alone.

#include <string>

namespace velkani {

struct PhoneNumbersTable {
    // `text` read in `region` (upper case) as a valid number, in E.164 form.
    bool (*e164)(const std::string& text, const std::string& region, std::string& out);
    // The region of an international number, none for an unknown or
    // non-geographic one.
    bool (*regionOf)(const std::string& number, std::string& out);
    // `region` is one the library has numbering plans for.
    bool (*isKnownRegion)(const std::string& region);
    // An international number in its international form: "+", the calling
    // code, a blank and the grouped national number.
    bool (*international)(const std::string& number, std::string& out);
};

inline constexpr char kPhoneNumbersModuleFileName[] = "libvelkani_phone_numbers.so";
inline constexpr char kPhoneNumbersModuleEnv[] = "VELKANI_PHONE_NUMBERS_MODULE";
inline constexpr char kPhoneNumbersEntry[] = "velkani_phone_numbers";

} // namespace velkani

extern "C" const velkani::PhoneNumbersTable* velkani_phone_numbers();
