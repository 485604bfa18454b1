/*
 * Chooses the wording for rows of the Experience page and reads two facts, heat and power saving,
 * out of a power reading. Each function depends on its arguments and, where it translates, on the
 * current language; none changes any state. A reading that is missing or has another shape counts
 * as "no warning" and "saver off".
 */
#include "app/screens/settings/experience_texts.h"

#include "app/l10n/lang.h"
#include "app/l10n/lang_pack.h"
#include "app/screens/calls/speech_pack.h"
#include "app/state/calls/transcript_languages.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace velkani {

QString addOnsSubtitle(int updates)
{
    const QString list = u"Languages, stickers and reactions, ringtones, GIFs"_s;
    return updates > 0 ? list + u" \u00b7 updates available"_s : list;
}

QString fullQualitySubtitle(bool on)
{
    return on ? u"On, photos go as you picked them, up to the size below. Off resizes and re-compresses them for "
                u"smaller sends."_s
              : u"Off, photos are resized and re-compressed before they are sealed \u2014 smaller sends, and smaller "
                u"downloads for whoever receives them."_s;
}

QString photoSizeLine(double longestEdge)
{
    // The limit is rounded to whole pixels: 2047.6 is shown as 2048.
    return tx(u"Full quality keeps photos up to "_s) + QString::number(qRound64(longestEdge))
        + tx(u" px on their longest side"_s);
}

QString currentLanguageName(const LangPack* active)
{
    return active ? active->name() + u" \u00b7 "_s + active->english() : u"English"_s;
}

QString transcriptRowSubtitle(const QString& transcriptLang, const QString& deviceTag)
{
    // An empty choice means following the device, so the row then names the language of
    // `deviceTag`.
    if (!transcriptLang.isEmpty())
        return TranscriptLanguages::languageName(transcriptLang);
    return tx(u"Your "_s) + deviceNoun() + tx(u"'s language ("_s) + TranscriptLanguages::languageName(deviceTag)
        + u")"_s;
}

bool thermalWarning(const std::optional<Json>& reading)
{
    // Matched exactly, in lower case. "serious" warns; a state not listed here does not.
    static const QSet<QString> warm { u"moderate"_s, u"serious"_s, u"severe"_s, u"critical"_s, u"emergency"_s,
        u"shutdown"_s };
    if (!reading || !reading->is_object())
        return false;
    const auto thermal = reading->find("thermal");
    return thermal != reading->end() && thermal->is_string() && warm.contains(qstr(thermal->get<std::string>()));
}

bool osPowerSaverOn(const std::optional<Json>& reading)
{
    // Only a JSON `true` counts: a missing key becomes null, and 1 or "true" do not match. The
    // object check comes first because `value` throws on other types.
    return reading && reading->is_object() && reading->value("saver", Json()) == Json(true);
}

QString batterySaverSubtitle(bool osPowerSaver)
{
    return osPowerSaver
        ? u"On with the OS power saver \u2014 backdrop and call-card motion frozen, no auto-transcription"_s
        : u"Freeze backdrop and call-card motion; skip auto-transcription after calls"_s;
}

QString messageOrderNote(MessageOrder order)
{
    // Every order other than `received` gets the sender's wording.
    return order == MessageOrder::received ? u"When each message reached this device, oldest at the top"_s
                                           : u"When the sender wrote each message, oldest at the top"_s;
}

} // namespace velkani
