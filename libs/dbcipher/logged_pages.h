#pragma once

#include "libs/dbcipher/dbcipher_constants.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <unordered_map>

namespace velkani::dbcipher {

// The ciphertext of pages recently written to the WAL, each with the page it
// encrypts, so that a checkpoint moves a page into the database as the log
// holds it instead of decrypting it and encrypting it again. An entry is
// used only for the same page number and exactly the same bytes (content or
// ciphertext), so a page changed since it was logged is never answered from
// a stale copy. Holds at most `capacity` pages, dropping the least recently
// used; the plaintext copies are wiped when dropped. Not thread-safe, like
// the codec whose output it keeps; cleared when the key changes.
class LoggedPages {
public:
    explicit LoggedPages(std::size_t capacity) : m_capacity(capacity) { }
    ~LoggedPages();
    LoggedPages(const LoggedPages&) = delete;
    LoggedPages& operator=(const LoggedPages&) = delete;

    // `cipher` is page `pgno` encrypting `plain` under the current keys.
    void remember(std::uint32_t pgno, const unsigned char* plain, const unsigned char* cipher);
    // The remembered ciphertext of page `pgno` when it encrypts `plain`'s
    // content exactly, else nullptr. Valid until the next call.
    const unsigned char* cipherOf(std::uint32_t pgno, const unsigned char* plain);
    // When `stored` is the remembered ciphertext of page `pgno`, writes its
    // page, as PageCodec::decrypt would, to `out` (which may be `stored`)
    // and answers true.
    bool readBack(std::uint32_t pgno, const unsigned char* stored, unsigned char* out);
    void clear();

private:
    struct Entry {
        std::uint32_t pgno = 0;
        std::array<unsigned char, kPageSize> plain {};
        std::array<unsigned char, kPageSize> cipher {};
    };
    // The entry of `pgno`, made the most recently used; nullptr when none.
    Entry* find(std::uint32_t pgno);

    std::size_t m_capacity;
    // Most recently used first.
    std::list<Entry> m_entries;
    std::unordered_map<std::uint32_t, std::list<Entry>::iterator> m_byPage;
};

} // namespace velkani::dbcipher
