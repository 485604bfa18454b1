#pragma once

#include "libs/dbcipher/key_material.h"
#include "libs/dbcipher/logged_pages.h"
#include "libs/dbcipher/page_codec.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace velkani::dbcipher {

// The key state of one connection's main database, shared by that
// connection's WAL and rollback journal. The keys are derived once, on the
// first page access after the key pragma (the salt is then read from the
// file, or drawn for a new file), and wiped when the last holder closes.
class ConnectionCipher {
public:
    explicit ConnectionCipher(sqlite3_file* mainFile) : m_mainFile(mainFile) { }

    // A key pragma: replaces any earlier key of this connection.
    void setKey(KeySource key);
    bool keyed() const { return m_pending.has_value() || m_codec != nullptr; }

    enum class Access { Read, Write };
    // Derives the keys if not done yet. SQLite result code; for a read of a
    // database that has no salt yet (an empty file), SQLITE_IOERR_SHORT_READ.
    int prepare(Access access);
    // prepare(Read) for the WAL or the rollback journal. Their pages are keyed
    // with the salt in the database's page 1 (SQLite writes page 1 before
    // anything reaches them): without it they cannot be read, and must not
    // be mistaken for torn ones.
    int prepareCompanionRead();
    // Valid after prepare() answered SQLITE_OK.
    PageCodec& codec() { return *m_codec; }
    // Pages this connection wrote to its WAL, encrypted under the current
    // keys.
    LoggedPages& loggedPages() { return m_loggedPages; }

    // A page verified: the key is right.
    void markConfirmed() { m_confirmed = true; }
    // The result code for a page whose tag failed where SQLite asked for that
    // page's content: SQLITE_NOTADB for page 1 or when the key is wrong,
    // SQLITE_CORRUPT for a damaged page under the right key.
    int tagFailureCode(std::uint32_t pgno);
    // Whether a frame that failed its tag while SQLite scans the WAL may be
    // handed back as unusable (zeros, which fail SQLite's own frame checksum
    // and end the scan, as a torn frame after a crash must). False when the
    // key is wrong: the scan must then fail instead of discarding every
    // frame, which would let SQLite drop the committed rows in the WAL.
    bool mayDropUnreadableFrame();

    // The main database file is closing.
    void detach() { m_mainFile = nullptr; }

private:
    enum class KeyCheck { Confirmed, Wrong, Unknown };
    KeyCheck checkAgainstPageOne();

    sqlite3_file* m_mainFile;
    std::optional<KeySource> m_pending;
    std::unique_ptr<PageCodec> m_codec;
    LoggedPages m_loggedPages { kLoggedPagesCapacity };
    bool m_confirmed = false;
};

} // namespace velkani::dbcipher
