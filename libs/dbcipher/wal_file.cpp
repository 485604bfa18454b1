#include "libs/dbcipher/wal_file.h"

#include "libs/dbcipher/cipher_file.h"
#include "libs/dbcipher/real_file.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace velkani::dbcipher {

namespace {

using Offset = sqlite3_int64;

// Fields of a frame header: page number, commit size, salts, checksum.
constexpr int kCommitSizeAt = 4;
constexpr int kSaltsAt = 8;
constexpr int kChecksumAt = 16;
constexpr int kChecksumSize = 8;

constexpr unsigned char kZeroReserve[kReserveSize] = {};

Offset frameStart(Offset index)
{
    return kWalHeaderSize + index * kWalFrameSize;
}

// Index of the first frame that ends after `offset`.
Offset firstFrameTouching(Offset offset)
{
    return offset < kWalHeaderSize ? 0 : (offset - kWalHeaderSize) / kWalFrameSize;
}

bool isZero(const unsigned char* bytes, int size)
{
    return std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
}

// A read that SQLite expects to find whole: a short one means damage.
int readWhole(FileState& f, void* buf, int amount, Offset offset)
{
    const int rc = realRead(f.real, buf, amount, offset);
    return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_CORRUPT : rc;
}

WalHeaderInfo parseHeader(const unsigned char* bytes)
{
    WalHeaderInfo info;
    // The magic's lowest bit asks for big-endian checksum words.
    info.bigEndian = (bytes[3] & 1) != 0;
    info.checksum = loadChecksum(bytes + 24);
    std::memcpy(info.salts.data(), bytes + 16, info.salts.size());
    return info;
}

// The header of the log on disk, remembered for later frames.
int readHeader(FileState& f, const WalHeaderInfo*& out)
{
    std::array<unsigned char, kWalHeaderSize> bytes {};
    if (const int rc = readWhole(f, bytes.data(), kWalHeaderSize, 0); rc != SQLITE_OK)
        return rc;
    f.wal->header = parseHeader(bytes.data());
    out = &*f.wal->header;
    return SQLITE_OK;
}

// The header a frame carrying `salts` belongs to: the remembered one unless
// the log has been restarted since (which changes the salts).
int headerFor(FileState& f, const unsigned char* salts, const WalHeaderInfo*& out)
{
    const auto& header = f.wal->header;
    if (header && std::memcmp(header->salts.data(), salts, header->salts.size()) == 0) {
        out = &*header;
        return SQLITE_OK;
    }
    return readHeader(f, out);
}

// The stored checksum that frame `index` continues: the log header's for the
// first frame, else the previous frame's.
int storedBefore(FileState& f, Offset index, const WalHeaderInfo& header, WalChecksum& out)
{
    if (index == 0) {
        out = header.checksum;
        return SQLITE_OK;
    }
    unsigned char bytes[kChecksumSize];
    if (const int rc = readWhole(f, bytes, kChecksumSize, frameStart(index - 1) + kChecksumAt); rc != SQLITE_OK)
        return rc;
    out = loadChecksum(bytes);
    return SQLITE_OK;
}

// SQLite's checksum of a frame whose page reads back as `plainPage` with its
// reserved tail zeroed, as PageCodec::decrypt hands it out.
WalChecksum plainFrameChecksum(
    WalChecksum before, const unsigned char* head, const unsigned char* plainPage, bool bigEndian)
{
    WalChecksum sums = walChecksum(before, head, 8, bigEndian);
    sums = walChecksum(sums, plainPage, kContentSize, bigEndian);
    return walChecksum(sums, kZeroReserve, kReserveSize, bigEndian);
}

enum class Verdict { Valid, Invalid, Unreadable };

struct FrameCheck {
    Verdict verdict = Verdict::Invalid;
    WalChecksum plain;
};

// Checks one whole frame that continues the chain at `stored` (and `plain`,
// unknown when the chain broke earlier), decrypting its page in place. A frame
// is valid when its checksum chains over the stored frame or, as the previous
// build of this layer wrote them, over the decrypted page: such a log is read
// once and replaced when SQLite restarts it after a checkpoint.
int checkFrame(FileState& f, const WalHeaderInfo& header, unsigned char* frame, WalChecksum stored,
    std::optional<WalChecksum> plain, FrameCheck& out)
{
    unsigned char* page = frame + kWalFrameHeaderSize;
    const WalChecksum recorded = loadChecksum(frame + kChecksumAt);
    const bool chainsOverStored = frameChecksum(stored, frame, page, header.bigEndian) == recorded;
    const PageResult result = f.cipher->codec().decrypt(bigEndian32(frame), page, page);
    if (result == PageResult::Failure)
        return SQLITE_IOERR_READ;
    out = FrameCheck {};
    if (result == PageResult::BadTag) {
        out.verdict = Verdict::Unreadable;
        return SQLITE_OK;
    }
    f.cipher->markConfirmed();
    if (!plain || std::memcmp(frame + kSaltsAt, header.salts.data(), header.salts.size()) != 0)
        return SQLITE_OK;
    out.plain = plainFrameChecksum(*plain, frame, page, header.bigEndian);
    if (chainsOverStored || out.plain == recorded)
        out.verdict = Verdict::Valid;
    return SQLITE_OK;
}

void remember(WalState& wal, Offset index, WalState::Sums sums)
{
    if (index > static_cast<Offset>(wal.known.size()))
        return;
    wal.known.resize(static_cast<std::size_t>(index));
    wal.known.push_back(sums);
}

void forgetFrom(WalState& wal, Offset index)
{
    if (index < static_cast<Offset>(wal.known.size()))
        wal.known.resize(static_cast<std::size_t>(index));
}

// SQLite's checksum of frame `index`, whose stored checksum is `stored`:
// remembered, or worked out by checking the log from its start. None when
// the chain breaks before that frame.
int plainAt(
    FileState& f, const WalHeaderInfo& header, Offset index, WalChecksum stored, std::optional<WalChecksum>& out)
{
    WalState& wal = *f.wal;
    out.reset();
    const auto known
        = [&] { return index < static_cast<Offset>(wal.known.size()) && wal.known[index].stored == stored; };
    if (!known()) {
        wal.known.clear();
        WalChecksum storedSoFar = header.checksum;
        WalChecksum plainSoFar = header.checksum;
        unsigned char* frame = wal.frame.data();
        int rc = SQLITE_OK;
        for (Offset i = 0; i <= index; ++i) {
            if (realRead(f.real, frame, kWalFrameSize, frameStart(i)) != SQLITE_OK)
                break;
            FrameCheck check;
            rc = checkFrame(f, header, frame, storedSoFar, plainSoFar, check);
            if (rc != SQLITE_OK || check.verdict != Verdict::Valid)
                break;
            storedSoFar = loadChecksum(frame + kChecksumAt);
            plainSoFar = check.plain;
            wal.known.push_back({ storedSoFar, plainSoFar });
        }
        OPENSSL_cleanse(frame + kWalFrameHeaderSize, kPageSize);
        if (rc != SQLITE_OK)
            return rc;
    }
    if (known())
        out = wal.known[index].plain;
    return SQLITE_OK;
}

// A frame that ends the log: SQLite checks a frame's salts first, so these
// make it invalid whatever its checksum.
void spoil(unsigned char* frame, const WalHeaderInfo& header)
{
    for (int i = 0; i < 4; ++i)
        frame[kSaltsAt + i] = static_cast<unsigned char>(~header.salts[i]);
}

// A whole frame read: SQLite checks it (recovery) or takes its page to
// rewrite checksums. It gets the page decrypted and, for a valid frame, the
// checksum it computes itself over that page.
int readFrame(FileState& f, Offset index, unsigned char* frame)
{
    const WalHeaderInfo* header = nullptr;
    if (const int rc = readHeader(f, header); rc != SQLITE_OK)
        return rc;
    WalChecksum stored;
    if (const int rc = storedBefore(f, index, *header, stored); rc != SQLITE_OK)
        return rc;
    std::optional<WalChecksum> plain = header->checksum;
    if (index > 0) {
        if (const int rc = plainAt(f, *header, index - 1, stored, plain); rc != SQLITE_OK)
            return rc;
    }
    const WalChecksum recorded = loadChecksum(frame + kChecksumAt);
    FrameCheck check;
    if (const int rc = checkFrame(f, *header, frame, stored, plain, check); rc != SQLITE_OK)
        return rc;
    switch (check.verdict) {
    case Verdict::Valid:
        storeChecksum(check.plain, frame + kChecksumAt);
        remember(*f.wal, index, { recorded, check.plain });
        return SQLITE_OK;
    case Verdict::Invalid:
        spoil(frame, *header);
        return SQLITE_OK;
    case Verdict::Unreadable:
        break;
    }
    // A torn or foreign frame ends the log, as a torn write after a crash
    // must. Under a wrong key every frame is unreadable: the scan then fails
    // instead of letting SQLite drop the committed rows in the log.
    std::memset(frame + kWalFrameHeaderSize, 0, kPageSize);
    spoil(frame, *header);
    return f.cipher->mayDropUnreadableFrame() ? SQLITE_OK : SQLITE_NOTADB;
}

// A read of a frame's checksum alone (SQLite picks up the chain before
// rewriting checksums) answers SQLite's own value.
int readChecksumField(FileState& f, Offset index, unsigned char* field)
{
    const WalHeaderInfo* header = nullptr;
    if (const int rc = readHeader(f, header); rc != SQLITE_OK)
        return rc;
    std::optional<WalChecksum> plain;
    if (const int rc = plainAt(f, *header, index, loadChecksum(field), plain); rc != SQLITE_OK)
        return rc;
    if (plain)
        storeChecksum(*plain, field);
    return SQLITE_OK;
}

// The part [from, to) of frame `index`'s page (SQLite reading pages).
int readPagePart(FileState& f, Offset index, unsigned char* dest, Offset from, Offset to, std::uint32_t pgno)
{
    const Offset data = frameStart(index) + kWalFrameHeaderSize;
    const bool whole = from == data && to == data + kPageSize;
    unsigned char* work = whole ? dest : f.scratch.get();
    if (!whole) {
        if (const int rc = readWhole(f, work, kPageSize, data); rc != SQLITE_OK)
            return rc;
    } else if (f.cipher->loggedPages().readBack(pgno, work, dest)) {
        // A page as this connection logged it, which a checkpoint reads
        // before copying it to the database: its plaintext is known.
        return SQLITE_OK;
    }
    const PageResult result = f.cipher->codec().decrypt(pgno, work, work);
    if (result == PageResult::Failure)
        return SQLITE_IOERR_READ;
    if (result == PageResult::BadTag) {
        std::memset(dest, 0, static_cast<std::size_t>(to - from));
        return f.cipher->tagFailureCode(pgno);
    }
    f.cipher->markConfirmed();
    if (!whole) {
        std::memcpy(dest, work + (from - data), static_cast<std::size_t>(to - from));
        OPENSSL_cleanse(work, kPageSize);
    }
    return SQLITE_OK;
}

// SQLite's checksum before frame `index` when remembered (`before` is the
// stored one). Remembering it for written frames spares a later scan of the
// log.
std::optional<WalChecksum> knownPlainBefore(
    const WalState& wal, Offset index, WalChecksum before, const WalHeaderInfo& header)
{
    if (index == 0)
        return header.checksum;
    if (index - 1 < static_cast<Offset>(wal.known.size()) && wal.known[index - 1].stored == before)
        return wal.known[index - 1].plain;
    return std::nullopt;
}

// Puts into `frame`'s header the checksum over the stored frame (the header
// and the encrypted page behind it), chained from the stored frame before.
int sealHeader(FileState& f, Offset index, unsigned char* frame, const WalHeaderInfo*& header, WalChecksum& before)
{
    if (const int rc = headerFor(f, frame + kSaltsAt, header); rc != SQLITE_OK)
        return rc;
    if (const int rc = storedBefore(f, index, *header, before); rc != SQLITE_OK)
        return rc;
    storeChecksum(frameChecksum(before, frame, frame + kWalFrameHeaderSize, header->bigEndian), frame + kChecksumAt);
    return SQLITE_OK;
}

// Whether a lone frame header is SQLite rewriting the checksum of a frame
// already on disk. Such a rewrite keeps the page number and commit size, and
// fills in the salts SQLite leaves zero in frames it means to rewrite.
int isChecksumRewrite(FileState& f, Offset index, const unsigned char* head, bool& out)
{
    out = false;
    if (!f.wal->rewritingChecksums || isZero(head + kSaltsAt, 8))
        return SQLITE_OK;
    unsigned char stored[kWalFrameHeaderSize];
    const int rc = realRead(f.real, stored, kWalFrameHeaderSize, frameStart(index));
    if (rc == SQLITE_IOERR_SHORT_READ)
        return SQLITE_OK;
    if (rc != SQLITE_OK)
        return rc;
    out = std::memcmp(stored, head, kSaltsAt) == 0
        && (std::memcmp(stored + kSaltsAt, head + kSaltsAt, 8) == 0 || isZero(stored + kSaltsAt, 8));
    return SQLITE_OK;
}

// SQLite writes a frame's header just before its page, which carries it to
// disk; a checksum rewrite gets no page after it and is written at once.
int writeFrameHeader(FileState& f, Offset index, const unsigned char* head)
{
    WalState& wal = *f.wal;
    wal.pending = WalState::PendingHeader { index, {} };
    std::memcpy(wal.pending->bytes.data(), head, kWalFrameHeaderSize);
    bool rewrite = false;
    if (const int rc = isChecksumRewrite(f, index, head, rewrite); rc != SQLITE_OK || !rewrite)
        return rc;
    unsigned char* frame = wal.frame.data();
    std::memcpy(frame, head, kWalFrameHeaderSize);
    if (const int rc = readWhole(f, frame + kWalFrameHeaderSize, kPageSize, frameStart(index) + kWalFrameHeaderSize);
        rc != SQLITE_OK)
        return rc;
    const WalHeaderInfo* header = nullptr;
    WalChecksum before;
    if (const int rc = sealHeader(f, index, frame, header, before); rc != SQLITE_OK)
        return rc;
    forgetFrom(wal, index);
    if (const std::optional<WalChecksum> plainBefore = knownPlainBefore(wal, index, before, *header)) {
        unsigned char* plain = f.scratch.get();
        const PageResult result = f.cipher->codec().decrypt(bigEndian32(frame), frame + kWalFrameHeaderSize, plain);
        if (result == PageResult::Ok)
            remember(wal, index,
                { loadChecksum(frame + kChecksumAt),
                    plainFrameChecksum(*plainBefore, frame, plain, header->bigEndian) });
        OPENSSL_cleanse(plain, kPageSize);
    }
    // The commit frame is the last one SQLite rewrites.
    if (bigEndian32(head + kCommitSizeAt) != 0)
        wal.rewritingChecksums = false;
    return realWrite(f.real, frame, kWalFrameHeaderSize, frameStart(index));
}

int writeFramePage(
    FileState& f, Offset index, const unsigned char* page, const std::optional<WalState::PendingHeader>& pending)
{
    WalState& wal = *f.wal;
    unsigned char* frame = wal.frame.data();
    const bool withHeader = pending && pending->index == index;
    if (withHeader) {
        std::memcpy(frame, pending->bytes.data(), kWalFrameHeaderSize);
    } else if (const int rc = readWhole(f, frame, kWalFrameHeaderSize, frameStart(index)); rc != SQLITE_OK) {
        return rc;
    }
    const std::uint32_t pgno = bigEndian32(frame);
    if (f.cipher->codec().encrypt(pgno, page, frame + kWalFrameHeaderSize) != PageResult::Ok)
        return SQLITE_IOERR_WRITE;
    f.cipher->loggedPages().remember(pgno, page, frame + kWalFrameHeaderSize);
    if (!withHeader) {
        // The page of a frame not yet committed, overwritten in place: SQLite
        // rewrites the checksums from this frame on before it commits.
        wal.rewritingChecksums = true;
        forgetFrom(wal, index);
        return realWrite(f.real, frame + kWalFrameHeaderSize, kPageSize, frameStart(index) + kWalFrameHeaderSize);
    }
    const WalHeaderInfo* header = nullptr;
    WalChecksum before;
    if (const int rc = sealHeader(f, index, frame, header, before); rc != SQLITE_OK)
        return rc;
    const std::optional<WalChecksum> plainBefore = knownPlainBefore(wal, index, before, *header);
    forgetFrom(wal, index);
    if (plainBefore)
        remember(wal, index,
            { loadChecksum(frame + kChecksumAt), plainFrameChecksum(*plainBefore, frame, page, header->bigEndian) });
    return realWrite(f.real, frame, kWalFrameSize, frameStart(index));
}

} // namespace

int walRead(FileState& f, unsigned char* buf, int amount, Offset offset)
{
    f.wal->pending.reset();
    if (const int rc = f.cipher->prepareCompanionRead(); rc != SQLITE_OK)
        return rc;
    const int readRc = realRead(f.real, buf, amount, offset);
    if (readRc != SQLITE_OK && readRc != SQLITE_IOERR_SHORT_READ)
        return readRc;
    const Offset end = offset + amount;
    const Offset available = std::min(end, readRc == SQLITE_OK ? end : realSize(f.real));
    for (Offset index = firstFrameTouching(offset);; ++index) {
        const Offset head = frameStart(index);
        const Offset data = head + kWalFrameHeaderSize;
        if (head >= end)
            break;
        if (head >= offset && data + kPageSize <= available) {
            if (const int rc = readFrame(f, index, buf + (head - offset)); rc != SQLITE_OK)
                return rc;
            continue;
        }
        if (head + kChecksumAt >= offset && data <= available) {
            if (const int rc = readChecksumField(f, index, buf + (head + kChecksumAt - offset)); rc != SQLITE_OK)
                return rc;
        }
        const Offset from = std::max(offset, data);
        const Offset to = std::min(end, data + kPageSize);
        if (from >= to)
            continue;
        unsigned char* dest = buf + (from - offset);
        if (data + kPageSize > available) {
            // Past the end of the file: SQLite expects zeros there.
            std::memset(dest, 0, static_cast<std::size_t>(to - from));
            continue;
        }
        std::uint32_t pgno = 0;
        if (const int rc = pageNumberAt(f.real, buf, offset, amount, head, pgno); rc != SQLITE_OK)
            return rc;
        if (const int rc = readPagePart(f, index, dest, from, to, pgno); rc != SQLITE_OK)
            return rc;
    }
    return readRc;
}

int walWrite(FileState& f, const unsigned char* buf, int amount, Offset offset)
{
    if (const int rc = f.cipher->prepare(ConnectionCipher::Access::Write); rc != SQLITE_OK)
        return rc;
    WalState& wal = *f.wal;
    const std::optional<WalState::PendingHeader> pending = std::exchange(wal.pending, std::nullopt);
    if (offset == 0 && amount == kWalHeaderSize) {
        // A new log: its frames start afresh.
        walTruncated(wal);
        wal.header = parseHeader(buf);
        return realWrite(f.real, buf, amount, offset);
    }
    if (offset >= kWalHeaderSize) {
        const Offset index = (offset - kWalHeaderSize) / kWalFrameSize;
        const Offset within = (offset - kWalHeaderSize) % kWalFrameSize;
        if (within == 0 && amount == kWalFrameHeaderSize)
            return writeFrameHeader(f, index, buf);
        if (within == kWalFrameHeaderSize && amount == kPageSize)
            return writeFramePage(f, index, buf, pending);
    }
    // SQLite writes a log only in these pieces; any other write would pass
    // by the checksums.
    return SQLITE_IOERR_WRITE;
}

void walTruncated(WalState& wal)
{
    wal.known.clear();
    wal.header.reset();
    wal.pending.reset();
    wal.rewritingChecksums = false;
}

} // namespace velkani::dbcipher
