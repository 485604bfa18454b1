#include "libs/dbcipher/cipher_pragmas.h"

#include <string_view>

namespace velkani::dbcipher {

namespace {

// The pragma's result row (args[0]) or error message, owned by SQLite.
int answer(char** args, int rc, const char* text)
{
    args[0] = sqlite3_mprintf("%s", text);
    return args[0] ? rc : SQLITE_NOMEM;
}

bool sameWord(const char* a, const char* b)
{
    return sqlite3_stricmp(a, b) == 0;
}

int keyPragma(FileState& file, char** args)
{
    const char* value = args[2];
    if (!value || !*value)
        return answer(args, SQLITE_ERROR, "no passphrase");
    // A new database must leave room in every page for the IV and the tag;
    // SQLite applies this only while the page layout is not yet fixed, so an
    // existing file keeps the layout its header records.
    if (!file.db)
        return answer(args, SQLITE_ERROR, "only a main database can be keyed");
    int reserve = kReserveSize;
    sqlite3_file_control(file.db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
    file.cipher->setKey(KeySource::fromPragmaValue(value));
    return answer(args, SQLITE_OK, "ok");
}

} // namespace

int handleCipherPragma(FileState& file, char** args)
{
    const char* name = args[1];
    const char* value = args[2];
    if (sameWord(name, "key"))
        return keyPragma(file, args);
    if (sameWord(name, "cipher")) {
        if (value && !sameWord(value, "sqlcipher"))
            return answer(args, SQLITE_ERROR, "unsupported cipher (only sqlcipher)");
        return answer(args, SQLITE_OK, "sqlcipher");
    }
    if (sameWord(name, "legacy")) {
        if (value && std::string_view(value) != "4")
            return answer(args, SQLITE_ERROR, "unsupported legacy level (only 4)");
        return answer(args, SQLITE_OK, "4");
    }
    if (sameWord(name, "page_size") && value && file.cipher->keyed() && std::string_view(value) != "4096")
        return answer(args, SQLITE_ERROR, "an encrypted database has 4096-byte pages");
    return SQLITE_NOTFOUND;
}

} // namespace velkani::dbcipher
