/*
 * Turns a connection's key source into a page codec on first use, and judges whether a failed page
 * tag means a wrong key or damage. setKey only stores the source; the first successful prepare
 * obtains the salt, derives the keys and swaps the source for the codec. A prepare that fails
 * keeps the source, so a later call can try again.
 */
#include "libs/dbcipher/connection_cipher.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>

namespace velkani::dbcipher {

void ConnectionCipher::setKey(KeySource key)
{
    // Remembered pages and the confirmation belong to the old key; kept, they would vouch for a
    // key that was never checked.
    m_codec.reset();
    m_loggedPages.clear();
    m_confirmed = false;
    m_pending = std::move(key);
}

int ConnectionCipher::prepare(Access access)
{
    if (m_codec)
        return SQLITE_OK;
    if (!m_pending || !m_mainFile)
        return SQLITE_MISUSE;
    std::array<unsigned char, kSaltSize> salt {};
    const int rc = m_mainFile->pMethods->xRead(m_mainFile, salt.data(), kSaltSize, 0);
    if (rc == SQLITE_IOERR_SHORT_READ) {
        // An empty database: reading it yields nothing, and writing page 1
        // stores a salt drawn now. Another connection may still create the
        // file first, so a read must not fix the salt.
        if (access == Access::Read)
            return SQLITE_IOERR_SHORT_READ;
        if (RAND_bytes(salt.data(), kSaltSize) != 1)
            return SQLITE_IOERR;
    } else if (rc != SQLITE_OK) {
        return rc;
    }
    auto keys = std::make_unique<PageKeys>();
    if (!m_pending->derive(salt, *keys))
        return SQLITE_NOMEM;
    m_codec = PageCodec::create(std::move(keys));
    if (!m_codec)
        return SQLITE_NOMEM;
    m_pending.reset();
    return SQLITE_OK;
}

int ConnectionCipher::prepareCompanionRead()
{
    const int rc = prepare(Access::Read);
    return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_CORRUPT : rc;
}

ConnectionCipher::KeyCheck ConnectionCipher::checkAgainstPageOne()
{
    if (m_confirmed)
        return KeyCheck::Confirmed;
    if (!m_mainFile || !m_codec)
        return KeyCheck::Unknown;
    std::array<unsigned char, kPageSize> page {};
    const int rc = m_mainFile->pMethods->xRead(m_mainFile, page.data(), kPageSize, 0);
    // A main file holding less than one full page proves nothing about the key, so the answer is
    // Unknown, not Wrong.
    if (rc != SQLITE_OK)
        return KeyCheck::Unknown;
    const PageResult result = m_codec->decrypt(1, page.data(), page.data());
    // After a successful decrypt this stack buffer holds plaintext.
    OPENSSL_cleanse(page.data(), page.size());
    if (result == PageResult::Ok) {
        m_confirmed = true;
        return KeyCheck::Confirmed;
    }
    return result == PageResult::BadTag ? KeyCheck::Wrong : KeyCheck::Unknown;
}

int ConnectionCipher::tagFailureCode(std::uint32_t pgno)
{
    if (pgno == 1 || checkAgainstPageOne() == KeyCheck::Wrong)
        return SQLITE_NOTADB;
    return SQLITE_CORRUPT;
}

bool ConnectionCipher::mayDropUnreadableFrame()
{
    // Unknown also permits dropping; only a page 1 that fails its tag forbids it.
    return checkAgainstPageOne() != KeyCheck::Wrong;
}

} // namespace velkani::dbcipher
