#pragma once

// Duress data: what lets the app recognise the duress secret (a typed code
// or phrase, or a tap pattern) without keeping it. Each account slot has a
// salt (16 random bytes as 32 lower-case hex characters, made once) and a
// check value: HMAC-SHA-256, keyed with HKDF-SHA-256 of the secret under the
// salt, over the label "velkani.duress.v1", as 64 lower-case hex characters.
// Until the user picks a secret the stored check is that of an unreachable
// secret, so every comparison runs the same way whether one exists or not.

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace velkani {

// One step of a tap pattern: `taps` taps in a row on one cell of a 4 by 7
// grid over the window, on the screen state `surface` ("lock", "home" and
// the tab index, or "push").
struct DuressStep {
    DuressStep(QString surface, int col, int row, int taps);

    QString surface;
    int col = 0;
    int row = 0;
    int taps = 1;

    DuressStep copy() const { return *this; }
    bool sameSpot(const QString& otherSurface, int otherCol, int otherRow) const;
    // surface + "/" + col + "," + row + "*" + taps.
    QString text() const;
};

class Duress {
public:
    Duress() = delete;

    // The check value of `secret` under the hex salt; DataFormatError when
    // the salt is not hexadecimal.
    static QCoro::Task<QString> check(QString saltHex, QString secret);
    // True when `secret` has the stored check value under the salt. Compared
    // in constant time; a missing check or a malformed salt is no match.
    static QCoro::Task<bool> matches(QString saltHex, QString secret, std::optional<QString> storedCheck);

    // A fresh salt: 16 random bytes as 32 lower-case hex characters.
    static QString newSalt();
    // 32 random bytes as 64 hex characters: a secret nobody knows.
    static QString unreachableSecret();
    // `bytes` random bytes as lower-case hex, two characters each.
    static QString _randomHex(int bytes);
    // The bytes a hex text spells; a trailing odd character is ignored.
    // DataFormatError for a pair that is not hexadecimal.
    static QByteArray _unhex(const QString& hex);

    // "seq:" and the steps' text forms joined with "|".
    static QString patternSecret(const QList<DuressStep>& steps);
    // True when the trimmed secret has 4 to 128 characters.
    static bool plausible(const QString& secret);
};

} // namespace velkani
