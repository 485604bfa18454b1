#pragma once

// The maker's official account: recognising it by its account id, keeping
// the product word out of the names users give, and the name of the
// official account as this build shows it.

#include <QHash>
#include <QString>

namespace velkani {

class OfficialAccount {
public:
    OfficialAccount() = delete;

    // The product word in lower case, which no user-given name may contain.
    static inline const QString kReservedWord = QStringLiteral("velkani");

    // True when `accountId` is exactly the official account's id (a build
    // setting, see Deployment).
    static bool isOfficial(const QString& accountId);
    // The official account's id and its built-in identity public key (the
    // form of the stored peer identity keys), both build settings.
    static const QString& accountId();
    static const QString& identityKey();
    // True when the folded name contains the reserved word; false for an
    // empty name.
    static bool isReservedName(const QString& name);
    // The name reduced to Latin letters a-z: lower-cased, full-width forms
    // and look-alike characters turned into the letter they imitate, every
    // other character dropped.
    static QString fold(const QString& text);
    // The refusal shown for a reserved name; `what` is e.g. "group name".
    static QString reservedMessage(const QString& what);
    // The text with every ":Velkani" not followed by a letter, digit, "_" or
    // "-" turned into ":Velkani_Beta", the name of the official account in
    // this build.
    static QString own(const QString& text);

private:
    // Look-alike code points and the letter each imitates, built once.
    static const QHash<char32_t, char16_t>& _fold();
};

} // namespace velkani
