#pragma once

// What the public-Echo family reads and asks of the rest of the application
// state. The state fills these when it builds the family.

#include "app/util/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace velkani {

class SecureStore;
class VelkaniIdentity;

struct PublicEchoHooks {
    // The account's identity; null before there is one.
    std::function<const VelkaniIdentity*()> identity;
    // The relay's base URL, the Echo service's origin when none is announced.
    std::function<QString()> relayBaseUrl;
    // The settings store: the stored public-Echo state, the consent and the
    // relay account token.
    std::shared_ptr<SecureStore> settings;
    // A proof-of-work solution from the relay's base URL (never the Echo
    // origin), or none when none is asked for or none could be had.
    std::function<QCoro::Task<std::optional<Json>>()> pow;
    // The user's notification policy ("all", ..., "off").
    std::function<QString()> notifyPolicy;
    // The app is on screen.
    std::function<bool()> inForeground;
    // Shows a message notification: text, id, payload, title, extra lines.
    std::function<void(const QString&, int, const QString&, const QString&, const QStringList&)> showNotification;
    // Tells the state's listeners that something changed.
    std::function<void()> notify;
};

} // namespace velkani
