/*
 * Stands between SQLite and the real files, so that SQLite works on clear bytes while the disk
 * holds encrypted ones. `xRead` and `xWrite` choose a path by the kind of file and by whether the
 * connection has a key; the other calls mostly go straight to the underlying file. A main database
 * shares its cipher with its log and rollback journal, while a temporary file has a stream of its
 * own. The two method tables at the end also serve as the mark by which `cipherFileState`
 * recognises a file of this layer.
 */
#include "libs/dbcipher/cipher_file.h"

#include "libs/dbcipher/cipher_pragmas.h"
#include "libs/dbcipher/real_file.h"
#include "libs/dbcipher/wal_file.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace velkani::dbcipher {

namespace {

using Offset = sqlite3_int64;

// Unchecked, unlike `cipherFileState`: SQLite reaches these methods only through a file that
// carries one of the tables below.
FileState& stateOf(sqlite3_file* file)
{
    return *reinterpret_cast<CipherFile*>(file)->state;
}

// No exception may reach SQLite's C code.
template <typename Fn> int guarded(Fn&& fn) noexcept
{
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (...) {
        return SQLITE_IOERR;
    }
}

// ---- main database --------------------------------------------------------

int mainRead(FileState& f, unsigned char* buf, int amount, Offset offset)
{
    ConnectionCipher& cipher = *f.cipher;
    // SQLite expects the missing part of a short read to be zeros, so the buffer is cleared before
    // that answer is passed on.
    if (const int rc = cipher.prepare(ConnectionCipher::Access::Read); rc != SQLITE_OK) {
        if (rc == SQLITE_IOERR_SHORT_READ)
            std::memset(buf, 0, static_cast<std::size_t>(amount));
        return rc;
    }
    const Offset end = offset + amount;
    bool shortRead = false;
    Offset fileSize = -1;
    // A page can only be decrypted as a whole, so each page the range touches is read in full.
    // With 4096-byte pages, a read of 16 bytes at offset 24 fetches all of page 1 and copies bytes
    // 24 to 39 out of it.
    for (Offset pageStart = offset - offset % kPageSize; pageStart < end; pageStart += kPageSize) {
        const auto pgno = static_cast<std::uint32_t>(pageStart / kPageSize + 1);
        const Offset from = std::max(offset, pageStart);
        const Offset to = std::min(end, pageStart + kPageSize);
        unsigned char* dest = buf + (from - offset);
        const bool whole = from == pageStart && to == pageStart + kPageSize;
        // A fully wanted page is decrypted in place in SQLite's buffer. A partly wanted one goes
        // through the scratch page, since the buffer has no room for the rest of it.
        unsigned char* work = whole ? dest : f.scratch.get();
        const int rc = realRead(f.real, work, kPageSize, pageStart);
        if (rc == SQLITE_IOERR_SHORT_READ) {
            // The size is asked for only once a read comes up short, which spares ordinary reads
            // the extra call.
            if (fileSize < 0)
                fileSize = realSize(f.real);
            // A page that starts at or behind the end does not exist yet: it reads as zeros, and
            // the whole call reports a short read.
            if (pageStart >= fileSize) {
                std::memset(dest, 0, static_cast<std::size_t>(to - from));
                shortRead = true;
                continue;
            }
            // A page cut short inside the file: its tag fails below.
        } else if (rc != SQLITE_OK) {
            return rc;
        }
        const PageResult result = cipher.codec().decrypt(pgno, work, work);
        if (result != PageResult::Ok) {
            // Bytes that failed their check must not reach SQLite, so this page's part of the
            // buffer is cleared before the error is returned.
            std::memset(dest, 0, static_cast<std::size_t>(to - from));
            return result == PageResult::BadTag ? cipher.tagFailureCode(pgno) : SQLITE_IOERR_READ;
        }
        cipher.markConfirmed();
        if (!whole) {
            std::memcpy(dest, work + (from - pageStart), static_cast<std::size_t>(to - from));
            // The scratch page holds clear text here, including bytes the caller did not ask for;
            // it is wiped as soon as the wanted part is copied.
            OPENSSL_cleanse(work, kPageSize);
        }
    }
    return shortRead ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

// Sends each page out under its own number, counted from 1: the page at offset 8192 is page 3 when
// pages have 4096 bytes. The first failure ends the write, and the pages before it stay written.
int mainWrite(FileState& f, const unsigned char* buf, int amount, Offset offset)
{
    ConnectionCipher& cipher = *f.cipher;
    if (const int rc = cipher.prepare(ConnectionCipher::Access::Write); rc != SQLITE_OK)
        return rc;
    // SQLite writes a database only in whole pages.
    if (offset % kPageSize != 0 || amount % kPageSize != 0)
        return SQLITE_IOERR_WRITE;
    for (int done = 0; done < amount; done += kPageSize) {
        const Offset at = offset + done;
        const auto pgno = static_cast<std::uint32_t>(at / kPageSize + 1);
        // A checkpoint copies pages from the log: one unchanged since this
        // connection logged it goes in with the ciphertext the log holds,
        // which is valid for its page number (a fresh IV would only cost a
        // second encryption).
        const unsigned char* stored = cipher.loggedPages().cipherOf(pgno, buf + done);
        if (!stored) {
            if (cipher.codec().encrypt(pgno, buf + done, f.scratch.get()) != PageResult::Ok)
                return SQLITE_IOERR_WRITE;
            stored = f.scratch.get();
        }
        if (const int rc = realWrite(f.real, stored, kPageSize, at); rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

// ---- rollback journal ----------------------------------------------------------
// A journal is a sector-aligned header followed by records of a 4-byte page
// number, the page and a 4-byte checksum. A page of a record therefore is a
// page-sized access 4 bytes past a multiple of 8 (headers sit on sector
// boundaries, records are page size + 8 long); everything else stays clear.

bool isJournalPage(int amount, Offset offset)
{
    // With 512-byte sectors and 4096-byte pages, the first record starts at 512 and its page at
    // 516; the next record starts 4104 bytes later, at 4616, and its page at 4620. Both page
    // offsets leave 4 when divided by 8.
    return amount == kPageSize && offset % 8 == 4;
}

// Reads one page of a journal record and decrypts it in place. The record's checksum passes
// through `xRead` unchanged; SQLite computed it over the clear page, so it only matches after this
// decryption.
int journalRead(FileState& f, unsigned char* buf, int amount, Offset offset)
{
    ConnectionCipher& cipher = *f.cipher;
    if (const int rc = cipher.prepareCompanionRead(); rc != SQLITE_OK)
        return rc;
    const int readRc = realRead(f.real, buf, amount, offset);
    if (readRc == SQLITE_IOERR_SHORT_READ) {
        // A journal cut short: SQLite stops its playback here.
        std::memset(buf, 0, static_cast<std::size_t>(amount));
        return readRc;
    }
    if (readRc != SQLITE_OK)
        return readRc;
    std::uint32_t pgno = 0;
    // The page number is stored clear in the 4 bytes before the page. It is needed first, because
    // a page decrypts only under the number it was encrypted with.
    if (const int rc = pageNumberAt(f.real, buf, offset, amount, offset - 4, pgno); rc != SQLITE_OK)
        return rc;
    const PageResult result = cipher.codec().decrypt(pgno, buf, buf);
    if (result != PageResult::Ok) {
        std::memset(buf, 0, static_cast<std::size_t>(amount));
        return result == PageResult::BadTag ? cipher.tagFailureCode(pgno) : SQLITE_IOERR_READ;
    }
    cipher.markConfirmed();
    return SQLITE_OK;
}

int journalWrite(FileState& f, const unsigned char* buf, int amount, Offset offset)
{
    ConnectionCipher& cipher = *f.cipher;
    if (const int rc = cipher.prepare(ConnectionCipher::Access::Write); rc != SQLITE_OK)
        return rc;
    std::uint32_t pgno = 0;
    // SQLite writes the number of a record before its page, so it can already be read back from
    // the file here.
    if (const int rc = pageNumberAt(f.real, buf, offset, amount, offset - 4, pgno); rc != SQLITE_OK)
        return rc;
    if (cipher.codec().encrypt(pgno, buf, f.scratch.get()) != PageResult::Ok)
        return SQLITE_IOERR_WRITE;
    // The encrypted page is as long as the clear one, so the records keep the places SQLite
    // computed for them.
    return realWrite(f.real, f.scratch.get(), amount, offset);
}

// ---- temporary files ----------------------------------------------------------

int tempRead(FileState& f, unsigned char* buf, int amount, Offset offset)
{
    const int rc = realRead(f.real, buf, amount, offset);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ)
        return rc;
    // Bytes past the end of the file must stay the zeros SQLite expects.
    Offset valid = amount;
    // Only bytes that were really stored may go through the stream; applying it to the zero fill
    // would turn the zeros into noise. In a 100-byte file, a read of 64 bytes at offset 80
    // decrypts 20 and leaves 44 zeros.
    if (rc == SQLITE_IOERR_SHORT_READ)
        valid = std::clamp<Offset>(realSize(f.real) - offset, 0, amount);
    if (valid > 0 && !f.temp->apply(buf, buf, static_cast<int>(valid), offset))
        return SQLITE_IOERR_READ;
    return rc;
}

int tempWrite(FileState& f, const unsigned char* buf, int amount, Offset offset)
{
    // Temporary files are written in pieces of any length, so the one-page scratch buffer may be
    // too small, and SQLite's own buffer must stay unchanged.
    std::vector<unsigned char> out(static_cast<std::size_t>(amount));
    if (!f.temp->apply(buf, out.data(), amount, offset))
        return SQLITE_IOERR_WRITE;
    return realWrite(f.real, out.data(), amount, offset);
}

// ---- the I/O methods ----------------------------------------------------------

bool transformed(const FileState& f)
{
    // Until a key is set, a database, its log and its journal pass through as they are. The test
    // for a cipher also covers a log or journal that found no main database, so the read and write
    // paths may use `f.cipher` without checking it. Temporary files are encrypted even when the
    // database is not.
    switch (f.kind) {
    case FileKind::MainDb:
    case FileKind::Wal:
    case FileKind::MainJournal:
        return f.cipher && f.cipher->keyed();
    case FileKind::Temp:
        return true;
    case FileKind::Other:
        break;
    }
    return false;
}

int xClose(sqlite3_file* file)
{
    FileState* f = reinterpret_cast<CipherFile*>(file)->state;
    const int rc = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    // The cipher was built around this file's real handle, but a log or journal may still share
    // it. It is therefore told when the main database goes, and only then.
    if (f->kind == FileKind::MainDb && f->cipher)
        f->cipher->detach();
    if (f->scratch)
        OPENSSL_cleanse(f->scratch.get(), kPageSize);
    // The state was handed over by `openFile` and ends here; the cleared method table marks the
    // file as closed.
    delete f;
    file->pMethods = nullptr;
    return rc;
}

int xRead(sqlite3_file* file, void* buf, int amount, sqlite3_int64 offset)
{
    return guarded([&] {
        FileState& f = stateOf(file);
        auto* out = static_cast<unsigned char*>(buf);
        if (!transformed(f))
            return realRead(f.real, buf, amount, offset);
        switch (f.kind) {
        case FileKind::MainDb:
            return mainRead(f, out, amount, offset);
        case FileKind::Wal:
            return walRead(f, out, amount, offset);
        case FileKind::MainJournal:
            // Journal headers, page numbers and checksums do not have the shape of a page and are
            // read as stored.
            return isJournalPage(amount, offset) ? journalRead(f, out, amount, offset)
                                                 : realRead(f.real, buf, amount, offset);
        case FileKind::Temp:
            return tempRead(f, out, amount, offset);
        case FileKind::Other:
            break;
        }
        return realRead(f.real, buf, amount, offset);
    });
}

int xWrite(sqlite3_file* file, const void* buf, int amount, sqlite3_int64 offset)
{
    return guarded([&] {
        FileState& f = stateOf(file);
        const auto* in = static_cast<const unsigned char*>(buf);
        if (!transformed(f))
            return realWrite(f.real, buf, amount, offset);
        switch (f.kind) {
        case FileKind::MainDb:
            return mainWrite(f, in, amount, offset);
        case FileKind::Wal:
            return walWrite(f, in, amount, offset);
        case FileKind::MainJournal:
            // This must make the same choice as `xRead`, or a page would be stored in one form and
            // read back in the other.
            return isJournalPage(amount, offset) ? journalWrite(f, in, amount, offset)
                                                 : realWrite(f.real, buf, amount, offset);
        case FileKind::Temp:
            return tempWrite(f, in, amount, offset);
        case FileKind::Other:
            break;
        }
        return realWrite(f.real, buf, amount, offset);
    });
}

int xTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    FileState& f = stateOf(file);
    // The log's state hears of the truncation before the file shrinks, whether or not the call
    // below succeeds.
    if (f.wal)
        walTruncated(*f.wal);
    return f.real->pMethods->xTruncate(f.real, size);
}

int xSync(sqlite3_file* file, int flags)
{
    sqlite3_file* real = stateOf(file).real;
    return real->pMethods->xSync(real, flags);
}

// The real size is also the size SQLite expects, because encryption does not lengthen a page: the
// IV and the tag sit in the bytes reserved at its end.
int xFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    sqlite3_file* real = stateOf(file).real;
    return real->pMethods->xFileSize(real, size);
}

int xLock(sqlite3_file* file, int level)
{
    sqlite3_file* real = stateOf(file).real;
    return real->pMethods->xLock(real, level);
}

int xUnlock(sqlite3_file* file, int level)
{
    sqlite3_file* real = stateOf(file).real;
    return real->pMethods->xUnlock(real, level);
}

int xCheckReservedLock(sqlite3_file* file, int* out)
{
    sqlite3_file* real = stateOf(file).real;
    return real->pMethods->xCheckReservedLock(real, out);
}

int xFileControl(sqlite3_file* file, int op, void* arg)
{
    return guarded([&] {
        FileState& f = stateOf(file);
        if (op == SQLITE_FCNTL_PRAGMA && f.kind == FileKind::MainDb) {
            const int rc = handleCipherPragma(f, static_cast<char**>(arg));
            if (rc != SQLITE_NOTFOUND)
                return rc;
        }
        return f.real->pMethods->xFileControl(f.real, op, arg);
    });
}

int xSectorSize(sqlite3_file* file)
{
    sqlite3_file* real = stateOf(file).real;
    return real->pMethods->xSectorSize(real);
}

int xDeviceCharacteristics(sqlite3_file* file)
{
    sqlite3_file* real = stateOf(file).real;
    return real->pMethods->xDeviceCharacteristics(real);
}

// The shared memory holds SQLite's index of the log, which has page numbers but no page contents,
// so it is passed on without encryption.
int xShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out)
{
    sqlite3_file* real = stateOf(file).real;
    return real->pMethods->xShmMap(real, region, size, extend, out);
}

int xShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    sqlite3_file* real = stateOf(file).real;
    return real->pMethods->xShmLock(real, offset, n, flags);
}

void xShmBarrier(sqlite3_file* file)
{
    sqlite3_file* real = stateOf(file).real;
    real->pMethods->xShmBarrier(real);
}

int xShmUnmap(sqlite3_file* file, int deleteFlag)
{
    sqlite3_file* real = stateOf(file).real;
    return real->pMethods->xShmUnmap(real, deleteFlag);
}

// Memory-mapped reads would hand SQLite the ciphertext: always decline them,
// SQLite then reads through xRead.
int xFetch(sqlite3_file*, sqlite3_int64, int, void** out)
{
    *out = nullptr;
    return SQLITE_OK;
}

// There is nothing to release, since `xFetch` gives out no mapping.
int xUnfetch(sqlite3_file*, sqlite3_int64, void*)
{
    return SQLITE_OK;
}

// The entries are matched by position, so their order must stay that of `sqlite3_io_methods`.
constexpr sqlite3_io_methods kMethodsV3 = {
    3,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    xShmMap,
    xShmLock,
    xShmBarrier,
    xShmUnmap,
    xFetch,
    xUnfetch,
};

// The entries that came with later versions are null; the version number 1 keeps SQLite from
// calling them.
constexpr sqlite3_io_methods kMethodsV1 = {
    1,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

} // namespace

const sqlite3_io_methods* cipherMethods(int realVersion)
{
    // An underlying file of version 2 can take the version 3 table too: the two calls added there,
    // `xFetch` and `xUnfetch`, are answered here without it.
    return realVersion >= 2 ? &kMethodsV3 : &kMethodsV1;
}

FileState* cipherFileState(sqlite3_file* file)
{
    // The state pointer exists only behind our own part of the file, so the table is compared
    // before the cast; any other file, or a closed one, gives nullptr.
    if (!file || (file->pMethods != &kMethodsV3 && file->pMethods != &kMethodsV1))
        return nullptr;
    return reinterpret_cast<CipherFile*>(file)->state;
}

} // namespace velkani::dbcipher
