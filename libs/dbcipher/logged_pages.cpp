/*
 * Keeps a bounded list of plain and encrypted page pairs, ordered by recent use, with a map from
 * page number to list node. Storing and both lookups go through find, so even a lookup whose bytes
 * then differ refreshes the entry's place. List and map must change together, because the map
 * holds iterators into the list.
 */
#include "libs/dbcipher/logged_pages.h"

#include "libs/dbcipher/page_codec.h"

#include <openssl/crypto.h>

#include <cstring>
#include <iterator>

namespace velkani::dbcipher {

LoggedPages::~LoggedPages()
{
    clear();
}

LoggedPages::Entry* LoggedPages::find(std::uint32_t pgno)
{
    const auto found = m_byPage.find(pgno);
    if (found == m_byPage.end())
        return nullptr;
    // Splicing relinks the node without moving it, so the iterator in the map stays valid.
    m_entries.splice(m_entries.begin(), m_entries, found->second);
    return &*found->second;
}

void LoggedPages::remember(std::uint32_t pgno, const unsigned char* plain, const unsigned char* cipher)
{
    if (m_capacity == 0)
        return;
    Entry* entry = find(pgno);
    if (!entry) {
        if (m_entries.size() < m_capacity) {
            m_entries.emplace_front();
        } else {
            // The least recently used entry makes room, its node reused.
            m_byPage.erase(m_entries.back().pgno);
            m_entries.splice(m_entries.begin(), m_entries, std::prev(m_entries.end()));
        }
        m_byPage[pgno] = m_entries.begin();
        entry = &m_entries.front();
        entry->pgno = pgno;
    }
    // Stores the form decrypt would return and overwrites all 4096 bytes, so nothing of a reused
    // node's former page remains.
    PageCodec::asDecrypted(pgno, plain, entry->plain.data());
    std::memcpy(entry->cipher.data(), cipher, kPageSize);
}

const unsigned char* LoggedPages::cipherOf(std::uint32_t pgno, const unsigned char* plain)
{
    const Entry* entry = find(pgno);
    const int offset = PageCodec::contentOffset(pgno);
    if (!entry || std::memcmp(entry->plain.data() + offset, plain + offset, kContentSize - offset) != 0)
        return nullptr;
    return entry->cipher.data();
}

bool LoggedPages::readBack(std::uint32_t pgno, const unsigned char* stored, unsigned char* out)
{
    const Entry* entry = find(pgno);
    // The comparison includes the IV and the tag.
    if (!entry || std::memcmp(entry->cipher.data(), stored, kPageSize) != 0)
        return false;
    std::memcpy(out, entry->plain.data(), kPageSize);
    return true;
}

void LoggedPages::clear()
{
    for (Entry& entry : m_entries)
        OPENSSL_cleanse(entry.plain.data(), entry.plain.size());
    m_byPage.clear();
    m_entries.clear();
}

} // namespace velkani::dbcipher
