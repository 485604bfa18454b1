#pragma once

// The user's country as a two-letter code: asked once from the host at
// start-up, else the country of the platform locale.

#include "channels/binary_messenger.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace velkani {

class DeviceRegion {
public:
    // How long the host may take to answer.
    static constexpr std::chrono::milliseconds kAnswerLimit { 800 };

    // Asks the host ("region" on "velkani/screen_security"). Only an answer of
    // two letters, after trimming and upper-casing, is kept; errors, silence
    // and anything else leave the stored value as it was. Never fails.
    static QCoro::Task<> load(channels::BinaryMessenger& messenger);

    // The host's answer when one was kept, else the locale's country; none
    // when the locale has no country either.
    static std::optional<QString> country();

    // Forgets the host's answer (for a fresh start in tests).
    static void reset();
};

// The translated word for this device in sentences: tx("device").
QString kPhone();

} // namespace velkani
