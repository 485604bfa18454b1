/*
 * Turns entropy into a word phrase and back, and stretches a phrase into a seed. One table, built
 * once from the word list, serves both directions: position to word when a phrase is written, word
 * to position when it is read. Both directions treat the data as a single bit string, highest bit
 * first, cut into 11-bit groups with a few SHA-256 bits at the end. Reading is strict about case
 * and inner spacing, so free-form input has to be tidied beforehand.
 */
#include "app/crypto/identity/bip39.h"

#include "app/crypto/identity/bip39_wordlist.h"
#include "app/crypto/primitives/bytes.h"
#include "app/crypto/primitives/crypto_error.h"
#include "app/crypto/primitives/digest.h"
#include "app/crypto/primitives/random.h"

#include <vector>

namespace velkani {
namespace {

struct WordIndex {
    QStringList words;
    QHash<QString, int> index;

    WordIndex()
    {
        words.reserve(int(kBip39English.size()));
        for (const char* w : kBip39English) {
            // The size before the append is the position the word is about to take, so the insert
            // has to come first.
            index.insert(QString::fromLatin1(w), int(words.size()));
            words.append(QString::fromLatin1(w));
        }
    }
};

const WordIndex& wordIndex()
{
    // A function-local static is initialised once, even with several threads calling, and the
    // reference stays valid until program exit.
    static const WordIndex instance;
    return instance;
}

bool validEntropySize(std::size_t size)
{
    // These sizes make entropy plus checksum a whole number of words: 16 bytes give 128 + 4 = 132
    // bits or 12 words, 32 bytes give 256 + 8 = 264 bits or 24 words.
    return size >= 16 && size <= 32 && size % 4 == 0;
}

} // namespace

const QStringList& Bip39Words::all()
{
    return wordIndex().words;
}

bool Bip39Words::isWord(const QString& text)
{
    const QString word = text.trimmed().toLower();
    return word.isEmpty() || wordIndex().index.contains(word);
}

QStringList Bip39Words::suggest(const QString& prefix)
{
    const QString p = prefix.trimmed().toLower();
    QStringList out;
    if (p.size() < 2)
        return out;
    for (const QString& word : all()) {
        if (word.startsWith(p)) {
            out.append(word);
            if (out.size() == 6)
                break;
        }
    }
    if (out.size() == 1 && out.front() == p)
        out.clear();
    return out;
}

int Bip39Words::indexOf(const QString& word)
{
    return wordIndex().index.value(word, -1);
}

namespace bip39 {

QString mnemonicFromEntropy(ByteView entropy)
{
    if (!validEntropySize(entropy.size()))
        throw CryptoArgumentError("entropy must be 16 to 32 bytes in steps of 4");
    const auto hash = sha256(entropy);
    const std::size_t checksumBits = entropy.size() / 4;
    const std::size_t totalBits = entropy.size() * 8 + checksumBits;
    // Reads entropy and checksum as one string. With 16 bytes, bit 127 is the lowest bit of the
    // last entropy byte and bit 128 the highest bit of hash[0].
    auto bit = [&](std::size_t i) -> unsigned {
        const std::uint8_t byte = i < entropy.size() * 8 ? entropy[i / 8] : hash[(i - entropy.size() * 8) / 8];
        return (byte >> (7 - i % 8)) & 1u;
    };
    QStringList words;
    for (std::size_t w = 0; w < totalBits / 11; ++w) {
        // Eleven bits give 0 to 2047, which matches the 2048 list positions.
        unsigned index = 0;
        for (std::size_t b = 0; b < 11; ++b)
            index = (index << 1) | bit(w * 11 + b);
        words.append(Bip39Words::all().at(int(index)));
    }
    return words.join(QLatin1Char(' '));
}

QString generateMnemonic(std::size_t entropyBytes)
{
    QByteArray entropy = randomBytes(entropyBytes);
    QString phrase = mnemonicFromEntropy(bytesOf(entropy));
    wipe(entropy);
    return phrase;
}

std::optional<QByteArray> entropyFromMnemonic(const QString& phrase)
{
    // Two blanks in a row produce an empty piece, which has no index and so refuses the phrase.
    const QStringList words = phrase.split(QLatin1Char(' '));
    const auto count = std::size_t(words.size());
    if (count < 12 || count > 24 || count % 3 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bits;
    bits.reserve(count * 11);
    for (const QString& word : words) {
        const int index = Bip39Words::indexOf(word);
        if (index < 0)
            return std::nullopt;
        for (int b = 10; b >= 0; --b)
            bits.push_back(std::uint8_t((index >> b) & 1));
    }
    // One bit in 33 is checksum: 12 words are 132 bits, so 4 checksum bits and 128 entropy bits,
    // or 16 bytes.
    const std::size_t checksumBits = count * 11 / 33;
    const std::size_t entropyBits = count * 11 - checksumBits;
    QByteArray entropy(qsizetype(entropyBits / 8), '\0');
    for (std::size_t i = 0; i < entropyBits; ++i)
        entropy[qsizetype(i / 8)] = char(std::uint8_t(entropy[qsizetype(i / 8)]) | (bits[i] << (7 - i % 8)));
    const auto hash = sha256(bytesOf(entropy));
    for (std::size_t i = 0; i < checksumBits; ++i) {
        if (((hash[i / 8] >> (7 - i % 8)) & 1u) != bits[entropyBits + i]) {
            wipe(entropy);
            return std::nullopt;
        }
    }
    secureZero(bits.data(), bits.size());
    return entropy;
}

bool isValidMnemonic(const QString& text)
{
    // Trimming helps only at the ends; blanks between words must still be single.
    auto entropy = entropyFromMnemonic(text.trimmed());
    if (!entropy)
        return false;
    wipe(*entropy);
    return true;
}

Secret<64> seedOf(const QString& phrase)
{
    // Nothing is validated here, so a phrase differing only in case or spacing yields a different
    // seed.
    QByteArray password = utf8(phrase);
    // A brace list has no terminating zero; a string literal would add a ninth byte and change
    // each seed.
    static constexpr std::uint8_t kSalt[] = { 'm', 'n', 'e', 'm', 'o', 'n', 'i', 'c' };
    Secret<64> seed;
    pbkdf2HmacSha512(bytesOf(password), kSalt, 2048, seed.mutableBytes());
    wipe(password);
    return seed;
}

} // namespace bip39
} // namespace velkani
