#pragma once

#include "libs/dbcipher/dbcipher_constants.h"
#include "libs/dbcipher/wal_checksum.h"

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velkani::dbcipher {

struct FileState;

// The WAL header fields that frame checksums depend on.
struct WalHeaderInfo {
    bool bigEndian = false;
    WalChecksum checksum;
    std::array<unsigned char, 8> salts {};
};

// What one open WAL keeps between SQLite's calls. On disk every frame
// checksum covers the stored frame (the encrypted page), chained as the WAL
// format chains them, so any reader of the format can recover the log; SQLite
// above this layer sees the checksums it computes over the decrypted pages.
struct WalState {
    // Both checksums of frames 0 .. known.size()-1 as last seen or written.
    // An entry holds only while the disk still has its `stored` value: that
    // chained value stands for the whole log up to that frame.
    struct Sums {
        WalChecksum stored;
        WalChecksum plain;
    };
    std::vector<Sums> known;
    // The header of the current log as this handle wrote or last read it.
    std::optional<WalHeaderInfo> header;
    // A frame header SQLite has just written: its checksum needs the
    // encrypted page, so it goes to disk with the page that follows.
    struct PendingHeader {
        std::int64_t index = 0;
        std::array<unsigned char, kWalFrameHeaderSize> bytes {};
    };
    std::optional<PendingHeader> pending;
    // SQLite rewrote a page of an uncommitted frame in place; until it has
    // rewritten the checksums up to the commit frame, a lone frame header
    // may be such a rewrite, which gets no page after it.
    bool rewritingChecksums = false;
    // One frame (header and page) of working space.
    std::array<unsigned char, kWalFrameSize> frame {};
};

// Reads and writes of a keyed connection's WAL.
int walRead(FileState& f, unsigned char* buf, int amount, sqlite3_int64 offset);
int walWrite(FileState& f, const unsigned char* buf, int amount, sqlite3_int64 offset);
// The WAL was truncated: nothing remembered of its frames holds.
void walTruncated(WalState& wal);

} // namespace velkani::dbcipher
