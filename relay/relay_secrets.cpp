/*
 * Turns credentials into keyed hashes and shares into sealed boxes, using two keys derived from
 * one key file in the data folder. A text prefix marks each stored form, which lets the
 * conversions pass over values already converted and lets an account document hold a mix of old
 * and new members. Hashes are only ever compared, while a seal can be opened again with the same
 * key file. Without that file's key, stored hashes match nothing and seals do not open.
 */
#include "relay/relay_secrets.h"

#include "relay/relay_db.h"

#include <QDir>
#include <QFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace velkani::relay {
namespace {

constexpr qsizetype kKeyBytes = 32;
// A sealed value is the base64 of nonce, ciphertext and tag in that order, so a 4-byte share takes
// 12 + 4 + 16 = 32 bytes before encoding.
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
// The prefixes are the only mark of a stored form: with a changed prefix, existing values would be
// taken for plain ones and converted a second time.
const QString kHashPrefix = QStringLiteral("hmac:");
const QString kSealPrefix = QStringLiteral("sealed:");

QByteArray hmac(const QByteArray& key, const QByteArray& data)
{
    QByteArray out(32, Qt::Uninitialized);
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(data.constData()),
            size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()), &length)
        || length != 32)
        throw RelayDbError("hmac failed");
    return out;
}

// Made with O_EXCL and mode 0600, so no other user ever sees the key, and
// two relays starting on one folder cannot both write one.
void createKeyFile(const QByteArray& path)
{
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), int(key.size())) != 1)
        throw RelayDbError("no randomness for the relay key");
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Another process made the file first; readKey goes on to read that key instead of this
        // one.
        if (errno == EEXIST)
            return;
        throw RelayDbError("relay key not creatable");
    }
    // Synced before the key is used, so nothing is hashed or sealed with a key that a crash could
    // still lose.
    const bool written = ::write(fd, key.constData(), size_t(key.size())) == key.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written)
        throw RelayDbError("relay key not writable");
}

QByteArray readKey(const QString& dataDir)
{
    const QString path = QDir(dataDir).filePath(QStringLiteral("relay.key"));
    const QByteArray nativePath = QFile::encodeName(path);
    if (!QFile::exists(path))
        createKeyFile(nativePath);
    // A key copied in by hand keeps to its owner as well.
    ::chmod(nativePath.constData(), 0600);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw RelayDbError("relay key not readable");
    // One byte more than a key is asked for, so a file that is too long shows up as 33 bytes and
    // is refused instead of being cut short.
    const QByteArray key = file.read(kKeyBytes + 1);
    if (key.size() != kKeyBytes)
        throw RelayDbError("relay key malformed");
    return key;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext()
{
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw RelayDbError("cipher context failed");
    return ctx;
}

auto* bytes(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

const auto* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

} // namespace

RelaySecrets::RelaySecrets(const QString& dataDir)
{
    const QByteArray key = readKey(dataDir);
    // Different labels give independent keys for the two uses. Changing a label changes its key,
    // and everything stored under the old one stops matching or opening.
    m_hashKey = hmac(key, "velkani relay: stored credential hash");
    m_sealKey = hmac(key, "velkani relay: stored share seal");
}

bool RelaySecrets::isHashed(const QString& stored)
{
    return stored.startsWith(kHashPrefix);
}

// No salt goes in: the same value gives the same text each time, which is what lets matches
// compare hashes.
QString RelaySecrets::hashOf(const QString& value) const
{
    return kHashPrefix + QString::fromLatin1(hmac(m_hashKey, value.toUtf8()).toHex());
}

QString RelaySecrets::hashed(const QString& value) const
{
    return isHashed(value) ? value : hashOf(value);
}

bool RelaySecrets::matches(const QString& stored, const QString& given) const
{
    // An empty value on either side is refused up front, so a credential that was never set is not
    // matched by presenting nothing.
    if (stored.isEmpty() || given.isEmpty())
        return false;
    // What is given is always hashed: the stored hash itself signs in as no one.
    const QByteArray expected = hashed(stored).toLatin1();
    const QByteArray actual = hashOf(given).toLatin1();
    return expected.size() == actual.size()
        && CRYPTO_memcmp(expected.constData(), actual.constData(), size_t(expected.size())) == 0;
}

QString RelaySecrets::sealed(const QString& value) const
{
    if (value.startsWith(kSealPrefix))
        return value;
    const QByteArray plain = value.toUtf8();
    QByteArray out(kNonceBytes + plain.size() + kTagBytes, Qt::Uninitialized);
    // GCM must not use a nonce twice under one key, so each seal draws a new one; sealing the same
    // text twice therefore gives different results.
    if (RAND_bytes(bytes(out), kNonceBytes) != 1)
        throw RelayDbError("no randomness for a seal");
    const CipherContext ctx = newContext();
    int length = 0;
    int last = 0;
    // The nonce is read from the front of the output buffer, where it also stays for opening. GCM
    // ciphertext is as long as its plaintext, so the tag goes right behind it, and it can be
    // fetched only after the final step.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(m_sealKey), bytes(out)) != 1
        || EVP_EncryptUpdate(ctx.get(), bytes(out) + kNonceBytes, &length, bytes(plain), int(plain.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), bytes(out) + kNonceBytes + length, &last) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, bytes(out) + kNonceBytes + plain.size())
            != 1)
        throw RelayDbError("seal failed");
    return kSealPrefix + QString::fromLatin1(out.toBase64());
}

QString RelaySecrets::opened(const QString& stored) const
{
    if (!stored.startsWith(kSealPrefix))
        return stored;
    QByteArray box = QByteArray::fromBase64(stored.sliced(kSealPrefix.size()).toLatin1());
    // Shorter than a nonce and a tag cannot be a box; exactly 28 bytes is a sealed empty text.
    if (box.size() < kNonceBytes + kTagBytes)
        return {};
    const int plainSize = int(box.size()) - kNonceBytes - kTagBytes;
    QByteArray plain(plainSize, Qt::Uninitialized);
    const CipherContext ctx = newContext();
    int length = 0;
    int last = 0;
    // The tag has to be set before the final step, which checks it. Until then the decrypted bytes
    // are unverified, so they are returned only when the whole chain succeeded.
    const bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(m_sealKey), bytes(box)) == 1
        && EVP_DecryptUpdate(ctx.get(), bytes(plain), &length, bytes(box) + kNonceBytes, plainSize) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, bytes(box) + kNonceBytes + plainSize) == 1
        && EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + length, &last) == 1;
    return ok ? QString::fromUtf8(plain) : QString();
}

// Edits the document in place. Absent members and members that are not strings are left alone, and
// running it twice changes nothing more.
void RelaySecrets::protectAccount(Json& doc) const
{
    if (!doc.is_object())
        return;
    const auto hashMember = [this](Json& object, const char* key) {
        if (object.is_object() && object.contains(key) && object[key].is_string())
            object[key] = hashed(qstr(object[key].get<std::string>())).toStdString();
    };
    const auto sealMember = [this](Json& object, const char* key) {
        if (object.is_object() && object.contains(key) && object[key].is_string())
            object[key] = sealed(qstr(object[key].get<std::string>())).toStdString();
    };
    hashMember(doc, "pin");
    hashMember(doc, "recovery");
    sealMember(doc, "share");
    // Checked first because indexing a missing key of a mutable Json would add a null member to
    // the document.
    if (doc.contains("previous_share"))
        sealMember(doc["previous_share"], "share");
    if (doc.contains("devices") && doc["devices"].is_array()) {
        for (Json& device : doc["devices"])
            hashMember(device, "token");
    }
}

} // namespace velkani::relay
