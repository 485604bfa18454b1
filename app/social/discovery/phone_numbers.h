#pragma once

// Phone numbers read and written through the phone numbers module, loaded
// the first time one is asked for: the phone number library, protobuf and
// Abseil stay out of the process until then (about 4 MiB of mapped pages,
// and their symbol lookups at each start). Without the module every number
// reads as invalid; the failure is logged once.

#include <QString>

#include <optional>

namespace velkani::phone_numbers {

// `text` read in `region` as a valid number, in E.164 form.
std::optional<QString> e164(const QString& text, const QString& region);
// The region of an international number.
std::optional<QString> regionOf(const QString& number);
// `region` (upper case) has a numbering plan.
bool isKnownRegion(const QString& region);
// An international number in its international form.
std::optional<QString> international(const QString& number);

} // namespace velkani::phone_numbers
