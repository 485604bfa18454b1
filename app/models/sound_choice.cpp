/*
 * Interprets a sound choice held as one string and derives from it the sound to play, the label to
 * show and the notification channel. Tune ids are looked up in a fixed table, while the text of
 * system and file choices is split at the first colon and the first bar after it. target does that
 * split, and isValid, source, label and channel build on it, so a change to the format reaches
 * them all.
 */
#include "app/models/sound_choice.h"

#include "app/models/visible_text.h"

#include <array>

namespace velkani {

namespace {

struct Tune {
    const char16_t* id;
    const char16_t* label;
};

constexpr std::array<Tune, 5> kTunes = { {
    { u"velkani", u"Velkani" },
    { u"pulse", u"Pulse" },
    { u"chime", u"Chime" },
    { u"rise", u"Rise" },
    { u"ripple", u"Ripple" },
} };

// The returned pointer leads into the static table, so it stays valid and must not be freed; null
// means the choice is no tune.
const Tune* tuneOf(const QString& choice)
{
    for (const Tune& t : kTunes) {
        if (choice == QStringView(t.id))
            return &t;
    }
    return nullptr;
}

} // namespace

bool SoundChoice::isPack(const QString& choice)
{
    return tuneOf(choice) != nullptr;
}

bool SoundChoice::isValid(const QString& choice)
{
    if (choice == kPhone || isPack(choice))
        return true;
    // A bare "sys:" or "file:", or one with a bar right after the colon, has an empty target and
    // is refused.
    return (isSystem(choice) || isFile(choice)) && !target(choice).isEmpty();
}

QString SoundChoice::target(const QString& choice)
{
    if (!isSystem(choice) && !isFile(choice))
        return QString();
    const qsizetype start = choice.indexOf(u':') + 1;
    const qsizetype bar = choice.indexOf(u'|', start);
    // "file:/a/b.wav|Bell" gives "/a/b.wav"; without a bar, the rest of the text is the target.
    return bar < 0 ? choice.mid(start) : choice.mid(start, bar - start);
}

QString SoundChoice::packAsset(const QString& choice)
{
    const Tune* tune = tuneOf(choice);
    if (!tune || choice == u"velkani")
        return QStringLiteral("audio/ringtone.wav");
    // The choice is known to equal an id from the table here, so no other text gets into the asset
    // path.
    return QStringLiteral("audio/ring_") + choice + QStringLiteral(".wav");
}

SoundSource SoundChoice::source(const QString& choice)
{
    if (isFile(choice))
        return { SoundSource::Kind::deviceFile, target(choice) };
    return { SoundSource::Kind::asset, packAsset(choice) };
}

QString SoundChoice::label(const QString& choice, const QString& phoneLabel)
{
    if (choice == kPhone)
        return phoneLabel;
    if (const Tune* tune = tuneOf(choice))
        return QString::fromUtf16(tune->label);
    if (!isSystem(choice) && !isFile(choice))
        return QStringLiteral("Velkani");
    const QString rest = choice.mid(choice.indexOf(u':') + 1);
    const qsizetype bar = rest.indexOf(u'|');
    // A bar at the very end means an empty label, which falls through to the last part of the
    // path: "file:/a/b.wav|" shows "b.wav". A target without a slash is shown whole.
    if (bar >= 0 && bar != rest.size() - 1)
        return rest.mid(bar + 1);
    const QString path = target(choice);
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QString SoundChoice::phoneDefaultLabel()
{
    return visibleText(QStringLiteral("This phone’s default"));
}

QString SoundChoice::phoneRingtoneLabel()
{
    return visibleText(QStringLiteral("This phone’s ringtone"));
}

QString SoundChoice::channel(const QString& base, const QString& choice)
{
    const QString t = target(choice);
    if (t.isEmpty())
        return base;
    // Only the target is hashed, so a new label keeps the channel. Target "a" hashes to 97 and
    // gives the suffix "_s61".
    return base + QStringLiteral("_s") + QString::number(javaHash(t), 16);
}

// Unsigned arithmetic makes overflow wrap. Ping::notifIdFor uses this hash too, so changing it
// would alter both channel names and notification ids.
quint32 SoundChoice::javaHash(const QString& text)
{
    quint32 h = 0;
    for (const QChar unit : text)
        h = h * 31u + unit.unicode();
    return h;
}

} // namespace velkani
