#pragma once

// Push and native call surfaces of phone hosts. This host has neither: the
// operations keep their calling contract, so the app calls them everywhere,
// and answer fixed values.

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace velkani {

class IosPush {
public:
    static void wireCallEvents() { }
    static void unregister(const std::optional<QString>& = std::nullopt) { }
    static void endNativeCall(const std::optional<QString>& = std::nullopt, const QString& = QStringLiteral("remote"))
    {
    }
    static void setNativeMuted(bool) { }
    static void sweepConvo(const QString&) { }
};

class VelkaniRing {
public:
    // Counts of ringing cards per conversation: none on this host.
    static QMap<QString, int> sweepCards(const QString&) { return {}; }
    static void cancel(const std::optional<QString>& = std::nullopt, bool = false) { }
    static void sounds(const QString&, const QString&) { }
    static QStringList wakeTrail() { return {}; }
    // None for the device's default tone, else the choice itself.
    static std::optional<QString> toneIdFor(const QString& choice)
    {
        if (choice == u"default")
            return std::nullopt;
        return choice;
    }
};

} // namespace velkani
