#pragma once

// The Experience hub's wording that depends on the state: the add-ons,
// full-quality, language, transcript-language and battery rows, and the
// message-order card's note. Pure functions, so the tables are tested alone.

#include "app/models/message_clock.h"
#include "app/util/json.h"

#include <QString>

#include <optional>

namespace velkani {

class LangPack;

// With `updates` pending, the list is followed by " · updates available".
QString addOnsSubtitle(int updates);
QString fullQualitySubtitle(bool on);
// The longest photo side that full-quality sends keep.
QString photoSizeLine(double longestEdge);
// "English" without a pack, else the pack's own name and its English name.
QString currentLanguageName(const LangPack* active);
// The chosen transcript language's name; with none, the device's language.
QString transcriptRowSubtitle(const QString& transcriptLang, const QString& deviceTag);
// Whether the reading's thermal state is one that warrants a warning.
bool thermalWarning(const std::optional<Json>& reading);
bool osPowerSaverOn(const std::optional<Json>& reading);
QString batterySaverSubtitle(bool osPowerSaver);
QString messageOrderNote(MessageOrder order);

} // namespace velkani
