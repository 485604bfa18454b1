#pragma once

// Fronts of services that only phone hosts offer, with their fixed answers
// on this host. Callers use them without platform tests of their own.

#include "app/util/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace velkani {

// The operating system's local authentication, which this desktop lacks.
class BiometricAuth {
public:
    static bool hasBiometrics() { return false; }
    static bool isAvailable() { return false; }
    // False: with `biometricOnly` at once, otherwise because nothing can ask.
    static bool authenticate(const QString&, bool = false) { return false; }
};

struct PasskeyResult {
    QByteArray credId;
    std::optional<QByteArray> prf;
};

class PasskeyBridge {
public:
    static bool supported() { return false; }
    // Fails with MissingHandlerError "velkani/passkey is iOS/Android-only".
    static QCoro::Task<PasskeyResult> assertion(
        QByteArray challenge, QByteArray salt, std::optional<QStringList> allow = std::nullopt);
};

class Keyguard {
public:
    static bool dismiss() { return true; }
};

class SeedVault {
public:
    static std::optional<QString> peek() { return std::nullopt; }
};

// The first two states mean no read happened.
enum class SimReadState { unsupported, denied, read };

struct SimRead {
    SimReadState state = SimReadState::unsupported;
    std::vector<Json> sims;
};

class TelephonyBridge {
public:
    static SimRead readSims() { return {}; }
};

class ScreenShareBridge {
public:
    static void stopService() { }
};

} // namespace velkani
