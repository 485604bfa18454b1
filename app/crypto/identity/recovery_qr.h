#pragma once

// Printable recovery codes: the recovery phrase sealed with AES-256-GCM
// under an Argon2id key from a seven-word code key, as the text
// "VLKQ1." + base64url (no padding) of magic, version, Argon2id parameters,
// salt, nonce, ciphertext, tag and a big-endian CRC-32.

#include "app/crypto/primitives/argon2id.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velkani {

class RecoveryQr {
public:
    // A parsed code whose CRC, magic, version and Argon2id bounds are good;
    // nothing is derived or decrypted yet.
    struct Parsed {
        Argon2Params params;
        QByteArray salt;
        QByteArray nonce;
        QByteArray sealed; // ciphertext followed by the tag
    };

    // Argon2id runs on the worker pool.
    static QCoro::Task<QString> seal(QString phrase, QString codeKey);
    // The normalised phrase, or none for anything wrong. A damaged or
    // out-of-bounds code is refused before any key derivation.
    static QCoro::Task<std::optional<QString>> open(QString text, QString codeKey);

    // Steps of open() before the key derivation; none when refused.
    static std::optional<Parsed> parse(const QString& text);

    static QStringList generatePassphrase();
    static bool looksLikeRecovery(const QString& text);
    // Four characters of "23456789ABCDEFGHJKMNPQRSTUVWXYZ" printed beside
    // the code so a code can be matched with its code key.
    static QString fingerprint(const QString& text);

    // Lower-case, split at every run of characters other than a to z, joined
    // with single blanks.
    static QString normalise(const QString& text);
    static std::uint32_t crc32(ByteView bytes) noexcept;
};

} // namespace velkani
