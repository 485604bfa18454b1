#pragma once

// The app PIN: the local code that unlocks the app on this device. Only a
// salted PBKDF2-HMAC-SHA-256 hash of it is kept, as the app PIN record
// stored under "velkani.app_pin":
//
//   {"v":1,"kdf":"pbkdf2-sha256","it":<count>,"salt":<16 bytes b64>,
//    "h":<32 bytes b64>,"d":<digits>}
//
// keys in exactly this order, "it" and "d" integers. Stored records depend on
// this form. Records without "d", or with a "d" other than the integers 6
// and 4, are 4-digit PINs.
//
// Every operation is static and runs on the main thread; the derivation
// itself runs on the worker pool with copies of its inputs, so the user
// interface keeps running while it takes its quarter second.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace velkani {

using PinHash = std::array<std::uint8_t, 32>;

// A record that decoded: its hash, iteration count and salt.
struct AppPinRecord {
    PinHash h {};
    int it = 0;
    std::array<std::uint8_t, 16> salt {};
};

class AppPin {
public:
    AppPin() = delete;

    // Bounds of the iteration count of records made by this version: a
    // derivation costs about kTargetMs on the device that made the record,
    // never fewer than kMinIterations (slow devices) nor more than
    // kMaxIterations (so fast devices do not make unlocking elsewhere slow).
    static constexpr int kMinIterations = 100'000;
    static constexpr int kMaxIterations = 400'000;
    static constexpr int kTargetMs = 250;
    // The count timed by calibrate.
    static constexpr int kCalibrationIterations = 8'000;

    // True when `pin` has exactly `n` characters, each "0" to "9".
    static bool wellFormed(const QString& pin, int n = 6);
    // None when `pin` is acceptable as a new PIN, else "Use exactly 6
    // digits." or "That PIN is too easy to guess. Choose another.".
    static std::optional<QString> validate(const QString& pin);
    // Listed easy PINs, equal digits, rising or falling runs (wrapping
    // between 9 and 0), and pairs or triples of digits repeated.
    static bool isTrivial(const QString& pin);

    // 6 or 4 for a record text that is a JSON object; none for none, an
    // empty text, or text that is not a JSON object.
    static std::optional<int> digitsOf(const std::optional<QString>& record);
    // None for a missing, empty, malformed or partial record; never throws.
    static std::optional<AppPinRecord> decodeRecord(const std::optional<QString>& text);
    static QString encodeRecord(
        const PinHash& hash, int iterations, int digits, std::span<const std::uint8_t, 16> salt);

    // The record of `pin` with a fresh random salt; "d" is the PIN's length.
    static QCoro::Task<QString> makeRecord(QString pin, int iterations);
    // True when `typed` matches the stored record. A record that does not
    // decode, or a typed PIN of the wrong length or with non-digits, gives
    // false without deriving; the hashes are compared in constant time.
    static QCoro::Task<bool> verify(QString typed, std::optional<QString> record);

    // deriveSync of the PIN's UTF-8 bytes on the worker pool.
    static QCoro::Task<PinHash> derive(QString pin, QByteArray salt, int iterations);
    // PBKDF2-HMAC-SHA-256 with a 32-byte output; CryptoArgumentError
    // ("iterations ...") for a count below 1.
    static PinHash deriveSync(ByteView password, ByteView salt, int iterations);

    // The iteration count for this device, measured once per process by
    // timing a derivation of kCalibrationIterations through the worker pool.
    static QCoro::Task<int> calibrate();
    // The count that takes about kTargetMs when kCalibrationIterations took
    // `ms`: rounded to thousands and clamped to the bounds; kMaxIterations
    // for 0 or less.
    static int scaleIterations(qint64 ms);

    // A lockout countdown, whole seconds rounded up: "45 s", "29:05",
    // "1:00:00".
    static QString countdown(qint64 ms);
};

} // namespace velkani
