/*
 * Puts the encrypting file layer on top of the VFS that was SQLite's default and makes it the new
 * default. Opening a file builds its state, gives it the keys or stream that suit its kind and
 * then opens the real file behind it; the remaining VFS calls are handed down. A log or journal
 * takes its cipher from the main database of its connection, which therefore has to be open first.
 * A hook on each new connection links the main file to its connection, which setting a key needs
 * later.
 */
#include "libs/dbcipher/cipher_vfs.h"

#include "libs/dbcipher/cipher_file.h"

#include <sqlite3.h>

#include <mutex>
#include <new>

namespace velkani::dbcipher {

namespace {

// SQLite keeps the pointer it is given at registration, so this has to live as long as the
// program.
sqlite3_vfs g_vfs;

sqlite3_vfs* underlying(sqlite3_vfs* vfs)
{
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

// The underlying file sits right behind our part of the allocation.
constexpr int kHeadSize = static_cast<int>((sizeof(CipherFile) + 15) / 16 * 16);

FileKind kindOf(int flags)
{
    if (flags & SQLITE_OPEN_MAIN_DB)
        return FileKind::MainDb;
    if (flags & SQLITE_OPEN_WAL)
        return FileKind::Wal;
    if (flags & SQLITE_OPEN_MAIN_JOURNAL)
        return FileKind::MainJournal;
    if (flags & (SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TRANSIENT_DB))
        return FileKind::Temp;
    return FileKind::Other;
}

int openFile(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* head = reinterpret_cast<CipherFile*>(file);
    // SQLite closes a file after a failed open only if its methods are set, so they stay null
    // until everything has succeeded.
    head->base.pMethods = nullptr;
    head->state = nullptr;
    try {
        auto state = std::make_unique<FileState>();
        state->kind = kindOf(flags);
        // Our part is rounded up to a multiple of 16 to keep the real file aligned: 16 bytes stay
        // 16, and 24 would become 32.
        state->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kHeadSize);
        state->scratch = std::make_unique<unsigned char[]>(kPageSize);
        switch (state->kind) {
        case FileKind::MainDb:
            state->cipher = std::make_shared<ConnectionCipher>(state->real);
            break;
        case FileKind::Wal:
        case FileKind::MainJournal:
            // The journal and WAL belong to the main database of the same
            // connection, whose keys they use.
            if (FileState* main = cipherFileState(sqlite3_database_file_object(name)))
                state->cipher = main->cipher;
            // The log gets its state even without a cipher, since a key may be set on the shared
            // cipher after the log was opened.
            if (state->kind == FileKind::Wal)
                state->wal = std::make_unique<WalState>();
            break;
        case FileKind::Temp:
            state->temp = TempStream::create();
            // Without a stream the open fails, rather than letting temporary data reach the disk
            // in the clear.
            if (!state->temp)
                return SQLITE_NOMEM;
            break;
        case FileKind::Other:
            break;
        }
        sqlite3_vfs* real = underlying(vfs);
        const int rc = real->xOpen(real, name, state->real, flags, outFlags);
        if (rc != SQLITE_OK)
            return rc;
        // From here the state belongs to the file and is freed by `xClose`; on the earlier returns
        // the smart pointer frees it.
        head->state = state.release();
        // The version is known only once the real file is open, because the underlying VFS chooses
        // the methods for each file.
        head->base.pMethods = cipherMethods(head->state->real->pMethods->iVersion);
        return SQLITE_OK;
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (...) {
        return SQLITE_CANTOPEN;
    }
}

// Here and below, the underlying VFS is passed itself and not this layer, since it may look for
// its own data in that argument.
int deleteFile(sqlite3_vfs* vfs, const char* name, int syncDir)
{
    return underlying(vfs)->xDelete(underlying(vfs), name, syncDir);
}

int fileAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out)
{
    return underlying(vfs)->xAccess(underlying(vfs), name, flags, out);
}

int fullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out)
{
    return underlying(vfs)->xFullPathname(underlying(vfs), name, size, out);
}

void* dlOpen(sqlite3_vfs* vfs, const char* name)
{
    return underlying(vfs)->xDlOpen(underlying(vfs), name);
}

void dlError(sqlite3_vfs* vfs, int size, char* out)
{
    underlying(vfs)->xDlError(underlying(vfs), size, out);
}

void (*dlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void)
{
    return underlying(vfs)->xDlSym(underlying(vfs), handle, symbol);
}

void dlClose(sqlite3_vfs* vfs, void* handle)
{
    underlying(vfs)->xDlClose(underlying(vfs), handle);
}

int randomness(sqlite3_vfs* vfs, int size, char* out)
{
    return underlying(vfs)->xRandomness(underlying(vfs), size, out);
}

int sleepFor(sqlite3_vfs* vfs, int microseconds)
{
    return underlying(vfs)->xSleep(underlying(vfs), microseconds);
}

int currentTime(sqlite3_vfs* vfs, double* out)
{
    return underlying(vfs)->xCurrentTime(underlying(vfs), out);
}

int lastError(sqlite3_vfs* vfs, int size, char* out)
{
    return underlying(vfs)->xGetLastError ? underlying(vfs)->xGetLastError(underlying(vfs), size, out) : 0;
}

int currentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out)
{
    sqlite3_vfs* real = underlying(vfs);
    // A version 1 VFS ends before this field, so the version is tested before the pointer is read.
    if (real->iVersion >= 2 && real->xCurrentTimeInt64)
        return real->xCurrentTimeInt64(real, out);
    // The fallback turns a Julian day number into milliseconds: 2440587.5, the start of 1970,
    // becomes 210866760000000.
    double days = 0;
    const int rc = real->xCurrentTime(real, &days);
    *out = static_cast<sqlite3_int64>(days * 86400000.0);
    return rc;
}

void versionFunction(sqlite3_context* context, int, sqlite3_value**)
{
    sqlite3_result_text(context, kVersionText, -1, SQLITE_STATIC);
}

// Runs on every new connection: installs the version function the app's
// keying step asks for, and tells the main database file its connection.
int prepareConnection(sqlite3* db, char**, const sqlite3_api_routines*)
{
    const int rc = sqlite3_create_function_v2(db, "sqlite3mc_version", 0,
        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, versionFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_file* main = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &main) == SQLITE_OK) {
        if (FileState* state = cipherFileState(main))
            state->db = db;
    }
    return SQLITE_OK;
}

int registerOnce() noexcept
{
    if (const int rc = sqlite3_initialize(); rc != SQLITE_OK)
        return rc;
    // Looked up before our own registration, so this is the platform's default or whatever VFS
    // took its place earlier.
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    if (!real)
        return SQLITE_ERROR;
    g_vfs = sqlite3_vfs {};
    // Version 2 is what adds `xCurrentTimeInt64`; the system call hooks of version 3 are not
    // offered.
    g_vfs.iVersion = 2;
    // SQLite allocates this much for each file, which makes room for the real file behind our
    // head.
    g_vfs.szOsFile = kHeadSize + real->szOsFile;
    g_vfs.mxPathname = real->mxPathname;
    g_vfs.zName = kVfsName;
    g_vfs.pAppData = real;
    g_vfs.xOpen = openFile;
    g_vfs.xDelete = deleteFile;
    g_vfs.xAccess = fileAccess;
    g_vfs.xFullPathname = fullPathname;
    g_vfs.xDlOpen = dlOpen;
    g_vfs.xDlError = dlError;
    g_vfs.xDlSym = dlSym;
    g_vfs.xDlClose = dlClose;
    g_vfs.xRandomness = randomness;
    g_vfs.xSleep = sleepFor;
    g_vfs.xCurrentTime = currentTime;
    g_vfs.xGetLastError = lastError;
    g_vfs.xCurrentTimeInt64 = currentTimeInt64;
    // The 1 makes this the default, so connections that name no VFS go through it.
    if (const int rc = sqlite3_vfs_register(&g_vfs, 1); rc != SQLITE_OK)
        return rc;
    return sqlite3_auto_extension(reinterpret_cast<void (*)()>(prepareConnection));
}

} // namespace

// Registers once for the whole process, and later calls get the first result, even a failure. A
// second run would find this layer as the default and set it on top of itself, so that each
// forwarded call would call itself without end.
int registerCipherVfs() noexcept
{
    static std::once_flag once;
    static int result = SQLITE_ERROR;
    try {
        std::call_once(once, [] { result = registerOnce(); });
    } catch (...) {
        return SQLITE_ERROR;
    }
    return result;
}

} // namespace velkani::dbcipher
