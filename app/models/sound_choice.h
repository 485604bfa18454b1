#pragma once

// SoundChoice: a chosen ringtone or notification sound as one text: "phone"
// (the device default), a built-in tune id, "sys:" id "|" label (a system
// sound) or "file:" path "|" label (a file the user chose).

#include <QString>

namespace velkani {

// What a sound is chosen for. Not stored.
enum class SoundKind { ringtone, notification, callerTune };

// Something the audio player can play: a bundled asset or a device file.
struct SoundSource {
    enum class Kind { asset, deviceFile };
    Kind kind;
    QString path;

    bool operator==(const SoundSource&) const = default;
};

class SoundChoice {
public:
    static inline const QString kPhone = QStringLiteral("phone");

    static bool isSystem(const QString& choice) { return choice.startsWith(u"sys:"); }
    static bool isFile(const QString& choice) { return choice.startsWith(u"file:"); }
    // One of the five built-in tunes.
    static bool isPack(const QString& choice);
    // "phone", a tune id, or a system or file choice with a target.
    static bool isValid(const QString& choice);
    // For a system or file choice, the text between the first ":" and the
    // first "|" after it; empty for every other choice.
    static QString target(const QString& choice);
    // "audio/ring_<id>.wav" for the tunes; "audio/ringtone.wav" for
    // "velkani" and anything that is no tune.
    static QString packAsset(const QString& choice);
    // A file choice plays its file; everything else its asset.
    static SoundSource source(const QString& choice);
    static QString system(const QString& id, const QString& label)
    {
        return QStringLiteral("sys:") + id + u'|' + label;
    }
    static QString file(const QString& path, const QString& label)
    {
        return QStringLiteral("file:") + path + u'|' + label;
    }
    // The label to show; `phoneLabel` names the device's own sound.
    static QString label(const QString& choice, const QString& phoneLabel = phoneDefaultLabel());
    // "This phone’s default", and "This phone’s ringtone" for ringtone pickers.
    static QString phoneDefaultLabel();
    static QString phoneRingtoneLabel();
    // A notification channel of its own per custom sound: base + "_s" + the
    // target's hash in lower-case hex; the base itself without a target.
    static QString channel(const QString& base, const QString& choice);
    // h = h * 31 + unit over the UTF-16 code units, modulo 2^32 (unsigned).
    static quint32 javaHash(const QString& text);
};

} // namespace velkani
