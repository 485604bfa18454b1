#pragma once

// BIP39 English mnemonics: the word list for phrase entry, conversion
// between entropy and phrase with its checksum, and the 64-byte seed.

#include "app/crypto/primitives/secret.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace velkani {

class Bip39Words {
public:
    // The 2048 words in index order; built on first use and kept.
    static const QStringList& all();
    // True when the trimmed, lower-cased text is a word, and for an empty text.
    static bool isWord(const QString& text);
    // Up to 6 words starting with the trimmed, lower-cased prefix, in list
    // order; empty for a prefix under 2 characters and when the only match
    // is the prefix itself.
    static QStringList suggest(const QString& prefix);
    // The index of an exact (lower-case) word, or -1.
    static int indexOf(const QString& word);
};

namespace bip39 {

// Entropy of 16, 20, 24, 28 or 32 bytes to its phrase of 12 to 24 words.
QString mnemonicFromEntropy(ByteView entropy);
// A new phrase from `entropyBytes` of secure random entropy.
QString generateMnemonic(std::size_t entropyBytes);
// The entropy of a phrase written exactly in the standard form (lower-case
// words joined by single blanks, correct checksum), or none.
std::optional<QByteArray> entropyFromMnemonic(const QString& phrase);
// True when the trimmed text is a valid phrase in the standard form.
bool isValidMnemonic(const QString& text);
// PBKDF2-HMAC-SHA-512 of the phrase's UTF-8 bytes, salt "mnemonic",
// 2048 rounds (an empty passphrase). The phrase is used as given.
Secret<64> seedOf(const QString& phrase);

} // namespace bip39
} // namespace velkani
